/* Reads against real ptys: the timeout rules in real time, the raw line,
   XON/XOFF, a long stream, hang-ups, and what a wait costs. */
#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <thread>
#include <vector>

#include "com_table.h"
#include "pty_fixture.h"
#include "pty_line.h"
#include "test_data.h"

namespace {

using std::chrono::milliseconds;

/* What the far end (the master) sends, and when, from the start of a read;
   at -1 the bytes are there before the read starts. */
struct Piece {
    long long atMs;
    std::string bytes;
};

/* Writes the whole of bytes to the non-blocking master. */
void SendAll(int master, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd room = {master, POLLOUT, 0};
            poll(&room, 1, 100);
        } else {
            ADD_FAILURE() << "the master took no more: " << errno;
            return;
        }
    }
}

/* Sends the pieces on a thread of its own, then hangs up at hangUpAtMs
   (never when negative); joined when it goes. */
class FarEnd {
public:
    FarEnd(PtyPort &pty, std::vector<Piece> pieces, long long hangUpAtMs = -1) : pty_(pty)
    {
        bool settle = false;
        for (const Piece &piece : pieces) {
            if (piece.atMs < 0) {
                SendAll(pty.master(), piece.bytes);
                settle = true;
            }
        }
        /* Bytes written to a master reach the slave's reader through the
           kernel's work queue: let them be waiting there. */
        if (settle)
            std::this_thread::sleep_for(milliseconds(100));
        start = Clock::now();
        thread_ = std::thread([this, pieces, hangUpAtMs] {
            for (const Piece &piece : pieces) {
                if (piece.atMs < 0)
                    continue;
                std::this_thread::sleep_until(start + milliseconds(piece.atMs));
                SendAll(pty_.master(), piece.bytes);
            }
            if (hangUpAtMs >= 0) {
                std::this_thread::sleep_until(start + milliseconds(hangUpAtMs));
                pty_.CloseMaster();
            }
        });
    }

    ~FarEnd() { thread_.join(); }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    Clock::time_point start;

private:
    PtyPort &pty_;
    std::thread thread_;
};

/* Sets any read timeouts on the port, beyond what ComSetReadTimeout
   sets. */
void SetReadTimeouts(int port, DWORD interval, DWORD multiplier, DWORD constant)
{
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(GetCommTimeouts(g_comHandle[port], &timeouts));
    timeouts.ReadIntervalTimeout = interval;
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = constant;
    ASSERT_TRUE(SetCommTimeouts(g_comHandle[port], &timeouts));
}

constexpr unsigned kLength = 10;
/* Where a read would wait for ever, the far end hangs up then. */
constexpr long long kHangUpMs = 1500;
/* A read returns no earlier than its time, and this much later at most
   on a busy machine. */
constexpr long long kLateMs = 600;

/* How bytes arrive: already waiting, in pieces with a long gap before the
   last, or never. */
struct Arrivals {
    const char *name;
    std::vector<Piece> pieces;
};

const Arrivals WAITING = {"waiting", {{-1, "wait"}}};
const Arrivals PIECES = {"pieces", {{200, "abc"}, {500, "def"}, {2000, "ghij"}}};
const Arrivals NEVER = {"never", {}};

struct RealTimeRule {
    const char *rule;
    DWORD interval, multiplier, constant;
    const Arrivals *arrivals;
    int count;
    long long returnsAtMs;
    bool hangsUp; /* the read would wait for ever: the hang-up at kHangUpMs ends it */
};

std::string CaseName(const RealTimeRule &c)
{
    return std::string(c.rule) + "_" + c.arrivals->name;
}

void PrintTo(const RealTimeRule &c, std::ostream *out)
{
    *out << CaseName(c);
}

/* 10 bytes asked each time. */
const RealTimeRule REAL_TIME_RULES[] = {
    {"total", 0, 10, 900, &WAITING, 4, 1000, false},
    {"total", 0, 10, 900, &PIECES, 6, 1000, false},
    {"total", 0, 10, 900, &NEVER, 0, 1000, false},
    {"interval", 800, 0, 0, &WAITING, 4, 800, false},
    {"interval", 800, 0, 0, &PIECES, 6, 1300, false},
    {"interval", 800, 0, 0, &NEVER, 0, kHangUpMs, true},
    {"none", 0, 0, 0, &WAITING, 4, kHangUpMs, true},
    {"none", 0, 0, 0, &PIECES, 10, 2000, false},
    {"none", 0, 0, 0, &NEVER, 0, kHangUpMs, true},
    {"at_once", MAXDWORD, 0, 0, &WAITING, 4, 0, false},
    {"at_once", MAXDWORD, 0, 0, &PIECES, 0, 0, false},
    {"at_once", MAXDWORD, 0, 0, &NEVER, 0, 0, false},
    {"first_bytes", MAXDWORD, MAXDWORD, 800, &WAITING, 4, 0, false},
    {"first_bytes", MAXDWORD, MAXDWORD, 800, &PIECES, 3, 200, false},
    {"first_bytes", MAXDWORD, MAXDWORD, 800, &NEVER, 0, 800, false},
    /* ComOpen's: 1000 ms between bytes and in all */
    {"library_default", 1000, 0, 1000, &PIECES, 6, 1000, false},
};

class ReadRuleTest : public OpenPortTest, public ::testing::WithParamInterface<RealTimeRule> {};

TEST_P(ReadRuleTest, ReturnsTheCountAtItsTime)
{
    const RealTimeRule &c = GetParam();
    SetReadTimeouts(kPort, c.interval, c.multiplier, c.constant);
    const std::vector<Piece> &pieces = c.arrivals->pieces;
    std::string sent;
    for (const Piece &piece : pieces)
        sent += piece.bytes;
    char buffer[kLength + 1];
    buffer[kLength] = '#';
    int count;
    long long elapsed;
    {
        FarEnd farEnd(pty, pieces, c.hangsUp ? kHangUpMs : -1);
        count = ComRead(kPort, buffer, kLength);
        elapsed = MsSince(farEnd.start);
    }
    std::cout << CaseName(c) << ": " << count << " bytes after " << elapsed << " ms\n";
    EXPECT_EQ(c.count, count);
    EXPECT_GE(elapsed, c.returnsAtMs - 1);
    EXPECT_LT(elapsed, c.returnsAtMs + kLateMs);
    EXPECT_EQ(sent.substr(0, (size_t)count), std::string(buffer, (size_t)count));
    EXPECT_EQ('#', buffer[kLength]);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReadRuleTest, ::testing::ValuesIn(REAL_TIME_RULES),
                         [](const auto &info) { return CaseName(info.param); });

/* Reads until count bytes came, asking for no more than are missing, or
   until a read brings none. */
std::string ReadAll(int port, size_t count)
{
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
        size_t missing = count - got.size();
        int n = ComRead(port, buffer, (unsigned)(missing < sizeof buffer ? missing : sizeof buffer));
        if (n <= 0)
            break;
        got.append(buffer, (size_t)n);
    }
    return got;
}

/* Nothing more is waiting for the reader. */
void ExpectNothingWaiting(int port)
{
    SetReadTimeouts(port, MAXDWORD, 0, 0);
    char byte;
    EXPECT_EQ(0, ComRead(port, &byte, 1)) << "byte 0x" << std::hex << (int)(unsigned char)byte;
}

/* Both ways, on a line left cooked before ComOpen; with parity checked,
   the marks the kernel puts around 0xFF are undone. */
struct RawLine {
    const char *what;
    unsigned word;
};

class RawLineTest : public PtyTest, public ::testing::WithParamInterface<RawLine> {};

TEST_P(RawLineTest, EveryByteValuePassesBothWaysUnchanged)
{
    LeaveCooked(pty.master());
    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    ASSERT_EQ(COM_OK, ComSetState(kPort, GetParam().word));
    const std::string data = EveryByteValue();

    SendAll(pty.master(), data);
    EXPECT_EQ(data, ReadAll(kPort, data.size()));
    ExpectNothingWaiting(kPort);
    EXPECT_EQ("", pty.Read(1, 200)) << "nothing echoed to the far end";

    EXPECT_EQ((int)data.size(), ComWrite(kPort, data.data(), (unsigned)data.size()));
    EXPECT_EQ(data, pty.Read(data.size() + 1, 500));
}

INSTANTIATE_TEST_SUITE_P(Words, RawLineTest,
                         ::testing::Values(RawLine{"parity_none", COM_PARITY_NONE},
                                           RawLine{"parity_even", COM_PARITY_EVEN}),
                         [](const auto &info) { return std::string(info.param.what); });

/* XOFF and XON from the far end: with XON/XOFF on, the line stops and
   starts sending on them and the reader never sees them; with it off they
   are data like any other. */
struct XonXoff {
    const char *what;
    unsigned word;
    const char *beforeXon; /* read after "a" XOFF "b" */
    const char *afterXon;  /* read after XON "c" */
    int takenWhileStopped; /* ComWrite of 1 byte between the two */
};

class XonXoffTest : public OpenPortTest, public ::testing::WithParamInterface<XonXoff> {};

TEST_P(XonXoffTest, ReceivedXonAndXoff)
{
    const XonXoff &c = GetParam();
    ASSERT_EQ(COM_OK, ComSetState(kPort, c.word));
    ASSERT_EQ(COM_OK, ComSetWriteTimeout(kPort, 200));

    /* The byte after XOFF, once read, tells that the line has seen it. */
    SendAll(pty.master(), "a\x13"
                          "b");
    EXPECT_EQ(c.beforeXon, ReadAll(kPort, strlen(c.beforeXon)));
    EXPECT_EQ(c.takenWhileStopped, ComWrite(kPort, "x", 1));
    EXPECT_EQ(c.takenWhileStopped ? "x" : "", pty.Read(1, 200));

    SendAll(pty.master(), "\x11"
                          "c");
    EXPECT_EQ(c.afterXon, ReadAll(kPort, strlen(c.afterXon)));
    EXPECT_EQ(1, ComWrite(kPort, "y", 1));
    EXPECT_EQ("y", pty.Read(2, 500));
    ExpectNothingWaiting(kPort);
}

INSTANTIATE_TEST_SUITE_P(Words, XonXoffTest,
                         ::testing::Values(XonXoff{"on", COM_XONXOFF_ON, "ab", "c", 0},
                                           XonXoff{"off", COM_XONXOFF_OFF,
                                                   "a\x13"
                                                   "b",
                                                   "\x11"
                                                   "c",
                                                   1}),
                         [](const auto &info) { return std::string(info.param.what); });

/* 1 MiB written in pieces of changing sizes by another thread, read in
   pieces of other sizes: every byte in order, none lost, none added. With
   parity checked, every 0xFF of the stream comes marked, and the marks
   fall across reads. */
class LongStreamTest : public OpenPortTest, public ::testing::WithParamInterface<RawLine> {};

TEST_P(LongStreamTest, ArrivesIntactAndInOrder)
{
    ASSERT_EQ(COM_OK, ComSetState(kPort, GetParam().word));
    const std::string data = Pattern(1 << 20);
    std::thread writer([&] {
        static const size_t kSizes[] = {1, 4093, 17, 65536, 255, 1000};
        size_t sent = 0;
        for (size_t i = 0; sent < data.size(); ++i) {
            size_t size = std::min(kSizes[i % 6], data.size() - sent);
            SendAll(pty.master(), data.substr(sent, size));
            sent += size;
        }
    });
    static const unsigned kReadSizes[] = {1, 7, 4096, 65536, 3, 10000};
    std::string got;
    std::vector<char> buffer(65536);
    for (size_t i = 0; got.size() < data.size(); ++i) {
        unsigned size = (unsigned)std::min<size_t>(kReadSizes[i % 6], data.size() - got.size());
        int n = ComRead(kPort, buffer.data(), size);
        ASSERT_GE(n, 0);
        ASSERT_LE((unsigned)n, size);
        if (n == 0)
            break;
        got.append(buffer.data(), (size_t)n);
    }
    writer.join();
    ASSERT_EQ(data.size(), got.size());
    EXPECT_TRUE(data == got) << "first difference at byte "
                             << std::mismatch(data.begin(), data.end(), got.begin()).first - data.begin();
    ExpectNothingWaiting(kPort);
}

INSTANTIATE_TEST_SUITE_P(Words, LongStreamTest,
                         ::testing::Values(RawLine{"parity_none", COM_PARITY_NONE},
                                           RawLine{"parity_even", COM_PARITY_EVEN}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(PtyTest, FarEndHangingUpEndsAReadAtOnceWithWhatCame)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    COMMTIMEOUTS none = {};
    ASSERT_TRUE(SetCommTimeouts(handle, &none));
    char buffer[kLength];
    DWORD received = 99;
    BOOL ok;
    long long elapsed;
    {
        FarEnd farEnd(pty, {{100, "abc"}}, 300);
        ok = ReadFile(handle, buffer, kLength, &received, NULL);
        elapsed = MsSince(farEnd.start);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, GetLastError());
    EXPECT_EQ(3u, received);
    EXPECT_EQ("abc", std::string(buffer, 3));
    EXPECT_GE(elapsed, 300 - 1);
    EXPECT_LT(elapsed, 300 + kLateMs);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReadFile(handle, buffer, kLength, &received, NULL)) << "and every read after it";
    EXPECT_EQ(0u, received);
    EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, GetLastError());
}

TEST_F(PtyTest, ReadFileChecksItsArguments)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    COMMTIMEOUTS atOnce = {MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(handle, &atOnce));
    SendAll(pty.master(), "ab");
    std::this_thread::sleep_for(milliseconds(100));
    DWORD received = 99;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReadFile(handle, NULL, 5, &received, NULL));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(0u, received);
    received = 99;
    EXPECT_TRUE(ReadFile(handle, NULL, 0, &received, NULL)) << "nothing asked, nothing read";
    EXPECT_EQ(0u, received);
    char buffer[4];
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, NULL, NULL)) << "the count pointer is optional";
    EXPECT_EQ("ab", std::string(buffer, 2));
}

/* Thread CPU time (user and system) of the calling thread, in ms. */
double ThreadCpuMs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6;
}

/* A read that times out waits in the kernel: it costs about what the
   plain poll(2) of the same wait costs, nowhere near the second it
   waits. The figures are printed; the bound is generous on purpose. */
TEST_F(OpenPortTest, ATimedOutReadCostsNoMoreCpuThanAPlainPoll)
{
    ASSERT_EQ(COM_OK, ComSetReadTimeout(kPort, 1000));
    char buffer[kLength];
    double cpuBefore = ThreadCpuMs();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, ComRead(kPort, buffer, kLength));
    long long elapsed = MsSince(start);
    double readCpu = ThreadCpuMs() - cpuBefore;

    int quiet[2];
    ASSERT_EQ(0, pipe(quiet));
    pollfd request = {quiet[0], POLLIN, 0};
    cpuBefore = ThreadCpuMs();
    EXPECT_EQ(0, poll(&request, 1, 1000));
    double pollCpu = ThreadCpuMs() - cpuBefore;
    close(quiet[0]);
    close(quiet[1]);

    std::cout << "read timed out after " << elapsed << " ms using " << readCpu
              << " ms of CPU; plain poll(2) of 1 s: " << pollCpu << " ms of CPU\n";
    RecordProperty("timed_out_read_cpu_us", (int)(readCpu * 1000));
    RecordProperty("plain_poll_cpu_us", (int)(pollCpu * 1000));
    EXPECT_GE(elapsed, 1000 - 1);
    EXPECT_LT(elapsed, 1000 + kLateMs);
    EXPECT_LT(readCpu, 50.0) << "a read that spins burns the second it waits";
}

}  // namespace
