/* Opening, exclusivity, device names and handles against real ptys. */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "pty_fixture.h"

namespace {

TEST_F(PtyTest, OpenSetsNineSixHundredEightNoneOneInRawMode)
{
    // The line is first put in a cooked state, and the two assertions below check that it differs
    // from what ComOpen should set, so every later expectation proves a change made by ComOpen.
    LeaveCooked(pty.master());
    LineView before = ReadLine(pty.master());
    ASSERT_NE(9600u, before.speed);
    ASSERT_NE(0u, before.lflag & ICANON);

    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    LineView line = ReadLine(pty.master());
    EXPECT_EQ(9600u, line.speed);
    // CSIZE masks the character-size bits, and CS8 among them means 8 data bits.
    EXPECT_EQ((unsigned)CS8, line.cflag & CSIZE);
    // No parity, one stop bit (CSTOPB clear) and no RTS/CTS flow control.
    EXPECT_EQ(0u, line.cflag & (PARENB | CSTOPB | CRTSCTS));
    // Both bits must be set: modem-control lines are ignored and the receiver is enabled.
    EXPECT_EQ((unsigned)(CLOCAL | CREAD), line.cflag & (CLOCAL | CREAD));
    // Raw mode: no line editing, no echo, and no signals or extended processing from input bytes.
    EXPECT_EQ(0u, line.lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    EXPECT_EQ(0u, line.oflag & OPOST);
    EXPECT_EQ(0u, line.iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IUCLC | IXON | IXOFF | IXANY | BRKINT |
                                IGNPAR | INPCK));
    EXPECT_EQ((unsigned)IGNBRK, line.iflag & IGNBRK) << "a break gives no byte";
    EXPECT_EQ(0u, line.iflag & PARMRK) << "a pseudo-terminal carries no break: unmarked without parity";
    // ComCheckPort reports COM_OK only while the port is open.
    EXPECT_EQ(COM_OK, ComCheckPort(kPort));
}

TEST_F(PtyTest, SecondOpenOfTheDeviceThroughAnotherPortFails)
{
    // Port 8 is mapped to the same pty as kPort, so the device is shared and only the port numbers
    // differ.
    const int otherPort = kPort + 1;
    pty.Map(otherPort);
    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    EXPECT_EQ(COM_ERR_OPEN, ComOpen(otherPort, 4096, 4096));
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError()) << "as Windows answers a second open";
    EXPECT_EQ(COM_ERR_PORT, ComCheckPort(otherPort));
    // TearDown closes only kPort, so the second number is closed here as well.
    ComClose(otherPort);
}

TEST_F(PtyTest, SecondOpenFromAnotherProcessFails)
{
    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    /* The child's copy of the library already marks kPort open; another
       number on the same device goes down to the layer. */
    const int otherPort = kPort + 1;
    pty.Map(otherPort);
    // The child gets a copy of the parent's open state, so its open of the device goes through a
    // separate process.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
        _exit(ComOpen(otherPort, 4096, 4096));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(COM_ERR_OPEN, WEXITSTATUS(status));
}

TEST_F(PtyTest, CloseReleasesTheDeviceForTheNextOpen)
{
    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    ASSERT_EQ(COM_OK, ComClose(kPort));
    EXPECT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
}

/* The library installs no signal handler: a program that links it keeps
   its own, and the default actions where it has none. */
TEST_F(PtyTest, OpenWriteAndCloseLeaveTheSignalsAsTheyWere)
{
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM};
    // The array has one saved action for each of the five signals, with the size taken from
    // sizeof.
    struct sigaction before[sizeof kSignals / sizeof kSignals[0]];
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ASSERT_EQ(0, sigaction(kSignals[i], nullptr, &before[i]));

    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    EXPECT_EQ(1, ComWrite(kPort, "A", 1));
    ASSERT_EQ(COM_OK, ComClose(kPort));

    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction after;
        ASSERT_EQ(0, sigaction(kSignals[i], nullptr, &after));
        // Only the handler and the flags are compared. A library that installed its own handler,
        // or changed SA_RESTART or similar flags, would fail here.
        EXPECT_EQ(before[i].sa_handler, after.sa_handler) << "signal " << kSignals[i];
        EXPECT_EQ(before[i].sa_flags, after.sa_flags) << "signal " << kSignals[i];
    }
}

// Counts the entries of /proc/self/fd. These include "." and ".." and the descriptor opendir uses,
// but those are the same on every call, so only a change between two counts matters. If the
// directory cannot be opened, it returns 0.
int OpenDescriptors()
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (fds != nullptr && readdir(fds) != nullptr)
        ++count;
    if (fds != nullptr)
        closedir(fds);
    return count;
}

TEST_F(PtyTest, TenThousandOpenCloseCyclesLeakNoDescriptor)
{
    const int before = OpenDescriptors();
    // Any descriptor left behind in a cycle adds to the count, so even one leak per cycle shows as
    // a difference of thousands.
    for (int cycle = 0; cycle < 10000; ++cycle) {
        ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096)) << "cycle " << cycle;
        ASSERT_EQ(COM_OK, ComClose(kPort)) << "cycle " << cycle;
    }
    EXPECT_EQ(before, OpenDescriptors());
}

// One unusable target. The name in what becomes the test's suffix, and path builds the device
// path.
struct UnusableDevice {
    const char *what;
    // A function rather than a string, so the path is made when the test runs, not when the table
    // is built.
    std::string (*path)();
};

class UnusableDeviceTest : public PtyTest, public ::testing::WithParamInterface<UnusableDevice> {};

TEST_P(UnusableDeviceTest, OpenFailsAndLeavesThePortClosed)
{
    // MapTo points kPort at this path instead of at the pty slave.
    pty.MapTo(kPort, GetParam().path());
    EXPECT_EQ(COM_ERR_OPEN, ComOpen(kPort, 4096, 4096));
    // A failed open must not leave the port marked open.
    EXPECT_EQ(COM_ERR_PORT, ComCheckPort(kPort));
}

static std::string MissingFile()
{
    // The parent directory does not exist either, so the open cannot succeed.
    return "/nonexistent/tty-for-com-test";
}
static std::string NotATerminal()
{
    // A character device that accepts writes but is not a terminal, so only a check for a terminal
    // rejects it.
    return "/dev/null";
}

INSTANTIATE_TEST_SUITE_P(Devices, UnusableDeviceTest,
                         ::testing::Values(UnusableDevice{"missing", MissingFile},
                                           UnusableDevice{"not_a_terminal", NotATerminal}),
                         [](const ::testing::TestParamInfo<UnusableDevice> &info) {
                             return info.param.what;
                         });

TEST_F(PtyTest, OpenRefusesARegularFileWithoutWritingToIt)
{
    // mkstemp replaces the six X's and creates the file empty, readable and writable by its owner.
    char path[] = "/tmp/com-test-file-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the path is needed; the file stays on disk until the unlink below.
    close(fd);
    pty.MapTo(kPort, path);
    EXPECT_EQ(COM_ERR_OPEN, ComOpen(kPort, 4096, 4096));
    // A write to a port that failed to open is refused with 0 bytes.
    EXPECT_EQ(0, ComWrite(kPort, "x", 1));
    struct stat info;
    ASSERT_EQ(0, stat(path, &info));
    // The size is still 0, so neither the refused open nor the refused write put any byte into the
    // file.
    EXPECT_EQ(0, info.st_size);
    unlink(path);
}

/* name, and the port a careless parser would take from it. Each such
   port is pointed at the pty, so accepting the name shows as a handle. */
struct DeviceName {
    const char *what;
    const char *name;
    // The port a careless parser would take from the name. It is mapped to the pty, so wrongly
    // accepting the name yields a working handle.
    int looksLike;
    // Whether the name must open.
    bool valid;
};

class DeviceNameTest : public PtyTest, public ::testing::WithParamInterface<DeviceName> {};

TEST_P(DeviceNameTest, OnlyComOneToTwoFiftySixOpen)
{
    const DeviceName &c = GetParam();
    // With looksLike 0 or 257 the mapping is still made, so a parser that accepted those numbers
    // would reach the pty.
    pty.Map(c.looksLike);
    HANDLE opened = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (c.valid) {
        EXPECT_NE(INVALID_HANDLE_VALUE, opened);
        // A valid open must give neither failure value.
        EXPECT_NE((HANDLE)NULL, opened);
    } else {
        EXPECT_EQ(INVALID_HANDLE_VALUE, opened);
    }
    // A handle that opened when it should not have is closed too, so it does not outlive the test.
    if (opened != INVALID_HANDLE_VALUE)
        CloseHandle(opened);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameTest,
    ::testing::Values(
        DeviceName{"com1", "\\\\.\\COM1", 1, true}, DeviceName{"com256", "\\\\.\\COM256", 256, true},
        DeviceName{"com0", "\\\\.\\COM0", 0, false}, DeviceName{"com257", "\\\\.\\COM257", 257, false},
        DeviceName{"leading_zero", "\\\\.\\COM07", 7, false}, DeviceName{"sign", "\\\\.\\COM+7", 7, false},
        DeviceName{"space", "\\\\.\\COM 7", 7, false}, DeviceName{"trailing", "\\\\.\\COM7x", 7, false},
        DeviceName{"wraps_32_bits", "\\\\.\\COM4294967303", 7, false},
        DeviceName{"no_prefix", "COM7", 7, false}, DeviceName{"short_prefix", "\\.\\COM7", 7, false},
        DeviceName{"no_number", "\\\\.\\COM", 7, false}, DeviceName{"lower_case", "\\\\.\\com7", 7, false}),
    [](const ::testing::TestParamInfo<DeviceName> &info) { return info.param.what; });

TEST_F(PtyTest, NullNameFails)
{
    EXPECT_EQ(INVALID_HANDLE_VALUE,
              CreateFileA(NULL, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL));
}

TEST_F(PtyTest, CloseHandleTwiceGivesTrueThenFalse)
{
    HANDLE first = OpenHandle();
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));
    // The handle is already closed, so the fixture's copy is cleared to keep TearDown from closing
    // it again.
    handle = INVALID_HANDLE_VALUE;
}

TEST_F(PtyTest, AHandleKeptAfterCloseDoesNotReachTheNextOpen)
{
    HANDLE stale = OpenHandle();
    ASSERT_NE(INVALID_HANDLE_VALUE, stale);
    ASSERT_TRUE(CloseHandle(stale));
    HANDLE fresh = OpenHandle();
    ASSERT_NE(INVALID_HANDLE_VALUE, fresh);
    // The new handle must not reuse the value just closed; otherwise the stale copy would reach
    // the new device.
    EXPECT_NE(stale, fresh);

    DCB dcb = {};
    // The stale handle is refused by GetCommState and CloseHandle, while the fresh one keeps
    // working.
    EXPECT_FALSE(GetCommState(stale, &dcb));
    EXPECT_FALSE(CloseHandle(stale));
    EXPECT_TRUE(GetCommState(fresh, &dcb));
}

/* A handle that names no open device, made from one that does. */
struct ForeignHandle {
    const char *what;
    // Builds the foreign handle from the open one, so the neighbouring values and the flipped bits
    // lie close to a real handle.
    HANDLE (*make)(HANDLE open);
};

// Only its address is used, as a pointer that names no handle.
static int g_unrelatedObject;

class ForeignHandleTest : public PtyTest, public ::testing::WithParamInterface<ForeignHandle> {};

TEST_P(ForeignHandleTest, EveryCallRefusesIt)
{
    HANDLE open = OpenHandle();
    ASSERT_NE(INVALID_HANDLE_VALUE, open);
    HANDLE foreign = GetParam().make(open);
    // The derived value must differ from the open handle, or the test would check a valid handle.
    ASSERT_NE(open, foreign);
    DCB dcb = {};
    COMMTIMEOUTS timeouts = {};
    // The 99s show whether WriteFile and ReadFile still zero the counts when they refuse the
    // handle.
    DWORD written = 99;
    DWORD received = 99;
    char buffer[1];
    const std::vector<std::pair<const char *, std::function<BOOL()>>> calls = {
        {"SetupComm", [&] { return SetupComm(foreign, 4096, 4096); }},
        {"GetCommState", [&] { return GetCommState(foreign, &dcb); }},
        {"SetCommState", [&] { return SetCommState(foreign, &dcb); }},
        {"GetCommTimeouts", [&] { return GetCommTimeouts(foreign, &timeouts); }},
        {"SetCommTimeouts", [&] { return SetCommTimeouts(foreign, &timeouts); }},
        {"WriteFile", [&] { return WriteFile(foreign, "x", 1, &written, NULL); }},
        {"ReadFile", [&] { return ReadFile(foreign, buffer, 1, &received, NULL); }},
        {"CloseHandle", [&] { return CloseHandle(foreign); }},
    };
    for (const auto &call : calls) {
        // The error is cleared before each call, so ERROR_INVALID_HANDLE must come from that call.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(call.second()) << call.first;
        EXPECT_EQ((DWORD)ERROR_INVALID_HANDLE, GetLastError()) << call.first;
    }
    EXPECT_EQ(0u, written);
    EXPECT_EQ(0u, received);
    // Nothing reaches the far end within 100 ms, so the refused WriteFile sent no byte.
    EXPECT_EQ("", pty.Read(1, 100));
    // The refused calls, CloseHandle among them, left the real handle open and usable.
    EXPECT_TRUE(SetupComm(open, 4096, 4096)) << "the open handle still works";
}

INSTANTIATE_TEST_SUITE_P(
    Handles, ForeignHandleTest,
    ::testing::Values(
        ForeignHandle{"null", [](HANDLE) { return (HANDLE)NULL; }},
        ForeignHandle{"invalid", [](HANDLE) { return INVALID_HANDLE_VALUE; }},
        ForeignHandle{"next_value", [](HANDLE open) { return (HANDLE)((uintptr_t)open + 1); }},
        ForeignHandle{"previous_value", [](HANDLE open) { return (HANDLE)((uintptr_t)open - 1); }},
        ForeignHandle{"high_bits",
                      [](HANDLE open) { return (HANDLE)((uintptr_t)open ^ ((uintptr_t)1 << 30)); }},
        ForeignHandle{"pointer", [](HANDLE) { return (HANDLE)&g_unrelatedObject; }}),
    [](const ::testing::TestParamInfo<ForeignHandle> &info) { return info.param.what; });

}  // namespace
