/* ReadFile's loop on the fake line: each timeout rule against bytes
   already waiting, bytes arriving in pieces, and none, with the count it
   returns and when; hang-ups; marks split between reads. */
#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_line.h"
#include "read_loop.h"

using win32layer::ReadMarks;
using win32layer::TimedResult;

/* The loop on the test's own line, which it must not copy. */
TimedResult ReadOnFake(FakeLine &line, unsigned char *bytes, DWORD length, const COMMTIMEOUTS &timeouts,
                       ReadMarks *marks)
{
    return win32layer::ReadWithin<FakeLine &>(line, bytes, length, timeouts, marks);
}

namespace {

constexpr DWORD kLength = 10;

/* How bytes arrive: already waiting, in pieces with a long gap before the
   last, or never. */
struct Arrivals {
    const char *name;
    std::vector<FakeLine::Arrival> pieces;
};

const Arrivals WAITING = {"waiting", {{0, "wait"}}};
const Arrivals PIECES = {"pieces", {{100, "abc"}, {250, "def"}, {700, "ghij"}}};
const Arrivals NEVER = {"never", {}};

/* A read that never ends: it waits without limit with nothing to come. */
constexpr uint64_t kForever = UINT64_MAX;

struct RuleCase {
    const char *rule;
    COMMTIMEOUTS timeouts; /* read fields only */
    const Arrivals *arrivals;
    DWORD count;
    uint64_t returnsAtMs;
};

std::string CaseName(const RuleCase &c)
{
    return std::string(c.rule) + "_" + c.arrivals->name;
}

void PrintTo(const RuleCase &c, std::ostream *out)
{
    *out << CaseName(c);
}

/* 10 bytes asked each time. */
const RuleCase RULE_CASES[] = {
    /* multiplier x 10 + constant = 300 ms from the call */
    {"total", {0, 10, 200, 0, 0}, &WAITING, 4, 300},
    {"total", {0, 10, 200, 0, 0}, &PIECES, 6, 300},
    {"total", {0, 10, 200, 0, 0}, &NEVER, 0, 300},
    /* 300 ms between two bytes, from the first on; waiting bytes start it */
    {"interval", {300, 0, 0, 0, 0}, &WAITING, 4, 300},
    {"interval", {300, 0, 0, 0, 0}, &PIECES, 6, 550},
    {"interval", {300, 0, 0, 0, 0}, &NEVER, 0, kForever},
    /* no timeout: until all 10 have come */
    {"none", {0, 0, 0, 0, 0}, &WAITING, 4, kForever},
    {"none", {0, 0, 0, 0, 0}, &PIECES, 10, 700},
    {"none", {0, 0, 0, 0, 0}, &NEVER, 0, kForever},
    /* what is there, at once */
    {"at_once", {MAXDWORD, 0, 0, 0, 0}, &WAITING, 4, 0},
    {"at_once", {MAXDWORD, 0, 0, 0, 0}, &PIECES, 0, 0},
    {"at_once", {MAXDWORD, 0, 0, 0, 0}, &NEVER, 0, 0},
    /* the first bytes, waited for up to 500 ms */
    {"first_bytes", {MAXDWORD, MAXDWORD, 500, 0, 0}, &WAITING, 4, 0},
    {"first_bytes", {MAXDWORD, MAXDWORD, 500, 0, 0}, &PIECES, 3, 100},
    {"first_bytes", {MAXDWORD, MAXDWORD, 500, 0, 0}, &NEVER, 0, 500},
    /* interval 200 ms within a total of 1000 ms: the nearer one ends it */
    {"interval_and_total", {200, 0, 1000, 0, 0}, &WAITING, 4, 200},
    {"interval_and_total", {200, 0, 1000, 0, 0}, &PIECES, 6, 450},
    {"interval_and_total", {200, 0, 1000, 0, 0}, &NEVER, 0, 1000},
    /* ComOpen's 1000 ms: the pieces' gaps are shorter */
    {"library_default", {1000, 0, 1000, 0, 0}, &PIECES, 10, 700},
    /* 0x80000000 x 10 + 0 wraps to 0 in 32 bits: no total at all */
    {"total_beyond_32_bits", {0, 0x80000000u, 0, 0, 0}, &NEVER, 0, 0x80000000ull * 10},
};

class ReadRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReadRuleTest, ReturnsTheCountAtItsTime)
{
    const RuleCase &c = GetParam();
    FakeLine line(c.arrivals->pieces);
    ReadMarks marks = {};
    unsigned char buffer[kLength + 1];
    buffer[kLength] = '#';

    TimedResult result = ReadOnFake(line, buffer, kLength, c.timeouts, &marks);
    DWORD count = result.done;

    EXPECT_EQ(count, c.count);
    if (c.returnsAtMs == kForever) {
        EXPECT_TRUE(line.waitedForever()) << "returned at " << line.nowMs() << " ms";
        EXPECT_EQ(result.failure, EDEADLK);
    } else {
        EXPECT_FALSE(line.waitedForever());
        EXPECT_EQ(line.nowMs(), c.returnsAtMs);
        EXPECT_EQ(result.failure, 0) << "running out of time is no failure";
    }
    std::string joined;
    for (const FakeLine::Arrival &arrival : c.arrivals->pieces)
        joined += arrival.bytes;
    EXPECT_EQ(std::string((const char *)buffer, count), joined.substr(0, count));
    EXPECT_EQ(buffer[kLength], '#');
    /* Waits in the kernel: every wait has a time to sleep or none, never
       a 0 ms look that would make the loop spin. */
    for (int timeoutMs : line.waits())
        EXPECT_NE(timeoutMs, 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, ReadRuleTest, ::testing::ValuesIn(RULE_CASES),
                         [](const auto &info) { return CaseName(info.param); });

/* The far end goes away: the read ends then with what came, and says so. */
struct HangUpCase {
    const char *what;
    COMMTIMEOUTS timeouts;
    std::vector<FakeLine::Arrival> arrivals;
    uint64_t hangUpAtMs;
    DWORD count;
};

void PrintTo(const HangUpCase &c, std::ostream *out)
{
    *out << c.what;
}

const HangUpCase HANG_UP_CASES[] = {
    {"during_a_read_without_timeout", {0, 0, 0, 0, 0}, {{100, "abc"}}, 400, 3},
    {"during_a_timed_read", {1000, 0, 5000, 0, 0}, {{100, "abc"}, {300, "de"}}, 400, 5},
    {"before_the_read", {0, 0, 0, 0, 0}, {}, 0, 0},
};

class ReadHangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(ReadHangUpTest, EndsTheReadAtOnce)
{
    const HangUpCase &c = GetParam();
    FakeLine line(c.arrivals, c.hangUpAtMs);
    ReadMarks marks = {};
    unsigned char buffer[kLength];

    TimedResult result = ReadOnFake(line, buffer, kLength, c.timeouts, &marks);
    EXPECT_EQ(result.done, c.count);
    EXPECT_EQ(result.failure, EIO);
    EXPECT_EQ(line.nowMs(), c.hangUpAtMs);
}

INSTANTIATE_TEST_SUITE_P(HangUps, ReadHangUpTest, ::testing::ValuesIn(HANG_UP_CASES),
                         [](const auto &info) { return std::string(info.param.what); });

/* The largest length with nothing there: read(2)'s -1 is no count, even
   where size_t is 32 bits and -1 converts to MAXDWORD. The line copies
   nothing, so the small buffer is never passed. */
TEST(ReadLengthTest, TheLargestLengthWithNothingThereGivesNothing)
{
    FakeLine line({});
    ReadMarks marks = {};
    unsigned char buffer[kLength];
    const COMMTIMEOUTS atOnce = {MAXDWORD, 0, 0, 0, 0};

    TimedResult result = ReadOnFake(line, buffer, MAXDWORD, atOnce, &marks);
    EXPECT_EQ(result.done, 0u);
    EXPECT_EQ(result.failure, 0);
}

/* Marks split anywhere, between reads of ReadFile and between read(2)
   calls of one: the bytes come out right and no read passes its length. */
TEST(ReadMarksSplitTest, EveryLengthAndReadSizeGivesTheSameBytes)
{
    /* 0xFF, an error byte, 0xFF 0xFF, an error 0x00, plain bytes. */
    const std::string raw("\xff\xff"
                          "a"
                          "\xff\x00"
                          "X"
                          "\xff\xff\xff\xff"
                          "\xff\x00\x00"
                          "bc",
                          15);
    const std::string expected("\xff"
                               "a"
                               "?"
                               "\xff\xff"
                               "?"
                               "bc",
                               8);
    const COMMTIMEOUTS atOnce = {MAXDWORD, 0, 0, 0, 0};
    for (size_t readLimit = 1; readLimit <= raw.size(); ++readLimit) {
        for (DWORD length = 1; length <= expected.size(); ++length) {
            SCOPED_TRACE("read(2) gives at most " + std::to_string(readLimit) + ", ReadFile asks " +
                         std::to_string(length));
            FakeLine line({{0, raw}}, {}, readLimit);
            ReadMarks marks = {true, true, '?', 0};
            std::string received;
            for (int call = 0; call < 32 && received.size() < expected.size(); ++call) {
                std::vector<unsigned char> buffer(length + 1, '#');
                DWORD count = ReadOnFake(line, buffer.data(), length, atOnce, &marks).done;
                ASSERT_LE(count, length);
                ASSERT_EQ(buffer[length], '#');
                received.append((const char *)buffer.data(), count);
            }
            EXPECT_EQ(received, expected);
            EXPECT_EQ(marks.pending, 0);
        }
    }
}

}  // namespace
