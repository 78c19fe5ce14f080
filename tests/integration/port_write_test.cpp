/* Writes against real ptys: data integrity, timeouts, hang-ups. */
#include <errno.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "layer_calls.h"
#include "pty_fixture.h"
#include "test_data.h"

namespace {

using std::chrono::milliseconds;

// 1 MiB, more than the pty holds without a reader, so writes that nobody drains must stall.
constexpr size_t kLarge = 1 << 20;

TEST_F(OpenPortTest, EveryByteValueArrivesUnchanged)
{
    const std::string data = EveryByteValue();

    // Created just before the write, so the count below covers this write only.
    LayerCalls calls;
    EXPECT_EQ((int)data.size(), ComWrite(kPort, data.data(), (unsigned)data.size()));
    EXPECT_EQ(1, calls.writes()) << "one write(2) when the device has room";
    // All 256 byte values must arrive in order, with no translation on the way out.
    EXPECT_EQ(data, pty.Read(data.size(), 2000));
    EXPECT_EQ("", pty.Read(1, 200)) << "nothing added";
}

TEST_F(OpenPortTest, WriteToAStalledFarEndReturnsItsPartialCountAfterTheTimeout)
{
    ASSERT_EQ(COM_OK, ComSetWriteTimeout(kPort, 200));
    const std::string data = Pattern(kLarge);

    Clock::time_point start = Clock::now();
    int taken = ComWrite(kPort, data.data(), (unsigned)data.size());
    long long elapsed = MsSince(start);
    RecordProperty("stalled_write_ms", (int)elapsed);
    std::cout << "stalled write: " << taken << " bytes taken, returned after " << elapsed
              << " ms (timeout 200 ms)\n";

    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, (int)data.size());
    // The timeout is 200 ms; the lower bound of 150 ms leaves 50 ms for timer rounding.
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 200 + 2000);
    // Repeated as an assertion so that a negative count ends the test before it is cast to size_t
    // in substr.
    ASSERT_GT(taken, 0);
    // One byte more than was counted is asked for, so an extra byte arriving would show as a
    // mismatch.
    EXPECT_EQ(data.substr(0, (size_t)taken), pty.Read((size_t)taken + 1, 500))
        << "exactly the counted bytes arrive";
}

/* Write timeouts, with a far end that only starts reading after a while. */
struct TimedWrite {
    const char *what;
    DWORD multiplier;
    DWORD constant;
    // Whether the whole 1 MiB gets written before the timeout ends it.
    bool completes;
};

class TimedWriteTest : public PtyTest, public ::testing::WithParamInterface<TimedWrite> {};

TEST_P(TimedWriteTest, CountMatchesWhatArrives)
{
    const TimedWrite &c = GetParam();
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    COMMTIMEOUTS timeouts = {};
    timeouts.WriteTotalTimeoutMultiplier = c.multiplier;
    timeouts.WriteTotalTimeoutConstant = c.constant;
    ASSERT_TRUE(SetCommTimeouts(handle, &timeouts));

    const std::string data = Pattern(kLarge);
    std::string received;
    std::thread lateReader([&] {
        // The reader starts only after 600 ms, so a write limited to 200 ms runs out of time while
        // the pty is full. A write with no effective limit keeps waiting until the reader drains
        // it.
        std::this_thread::sleep_for(milliseconds(600));
        // Asking for one byte more than was sent makes any extra byte visible in the comparison
        // below.
        received = pty.Read(data.size() + 1, 300);
    });
    DWORD written = 0;
    BOOL all = WriteFile(handle, data.data(), (DWORD)data.size(), &written, NULL);
    lateReader.join();

    EXPECT_TRUE(all) << "running out of time is no failure: the count tells";
    if (c.completes) {
        EXPECT_EQ(data.size(), written);
    } else {
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, data.size());
    }
    // Whatever the outcome, the bytes that arrive are exactly the first written bytes, no more and
    // no fewer.
    EXPECT_EQ(data.substr(0, written), received);
}

INSTANTIATE_TEST_SUITE_P(Timeouts, TimedWriteTest,
                         ::testing::Values(TimedWrite{"no_limit", 0, 0, true},
                                           /* 4096 x 2^20 ms wraps to 0 in 32 bits. */
                                           TimedWrite{"product_beyond_32_bits", 4096, 1, true},
                                           TimedWrite{"constant_200ms", 0, 200, false}),
                         [](const ::testing::TestParamInfo<TimedWrite> &info) { return info.param.what; });

TEST_F(OpenPortTest, WriteAfterTheFarEndClosedReturnsAtOnce)
{
    ASSERT_EQ(COM_OK, ComSetWriteTimeout(kPort, 0)) << "no limit: only the hang-up can end it";
    // The master is closed before the write starts, so the very first attempt meets the hang-up.
    pty.CloseMaster();
    const std::string data = Pattern(kLarge);

    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, ComWrite(kPort, data.data(), (unsigned)data.size()));
    // Returning within 2 s shows the hang-up ended a write that had no time limit.
    EXPECT_LT(MsSince(start), 2000);
}

TEST_F(PtyTest, FarEndClosingDuringAWriteEndsIt)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    COMMTIMEOUTS none = {};
    ASSERT_TRUE(SetCommTimeouts(handle, &none));
    const std::string data = Pattern(kLarge);

    // The master closes 300 ms into a write with no timeouts, so only the hang-up can end it. By
    // then part of the 1 MiB has been taken.
    std::thread farEnd([&] {
        std::this_thread::sleep_for(milliseconds(300));
        pty.CloseMaster();
    });
    Clock::time_point start = Clock::now();
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(handle, data.data(), (DWORD)data.size(), &written, NULL));
    long long elapsed = MsSince(start);
    farEnd.join();
    EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, GetLastError());

    // Bytes written before the hang-up are still counted, even though WriteFile reports failure.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
    EXPECT_LT(elapsed, 300 + 2000);
}

/* A first write(2) that fails is no success, even for the largest count,
   which a 32-bit size_t shares with -1. The write fails before the
   kernel, so the small buffer is never read. */
TEST_F(PtyTest, AFailedWriteOfTheLargestCountFails)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    const char data[] = "abc";
    DWORD written = 99;
    BOOL wrote;
    {
        // The injected EIO lasts only for this scope, so the fixture's later calls run normally.
        FailingCall hungUp(KernelCall::Write, EIO);
        wrote = WriteFile(handle, data, MAXDWORD, &written, NULL);
    }
    EXPECT_FALSE(wrote);
    // The count is zeroed, not left at 99, when nothing was written.
    EXPECT_EQ(0u, written);
    EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, GetLastError());
}

TEST_F(PtyTest, WriteFileChecksItsArguments)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    DWORD written = 99;
    // A NULL buffer with a nonzero count is refused, and the count is still set to 0.
    EXPECT_FALSE(WriteFile(handle, NULL, 5, &written, NULL));
    EXPECT_EQ(0u, written);
    written = 99;
    // A NULL buffer is accepted when the count is 0.
    EXPECT_TRUE(WriteFile(handle, NULL, 0, &written, NULL));
    EXPECT_EQ(0u, written);
    EXPECT_TRUE(WriteFile(handle, "ab", 2, NULL, NULL)) << "the count pointer is optional";
    EXPECT_EQ("ab", pty.Read(3, 300));
}

TEST_F(PtyTest, TimeoutsStartAtZeroAndReadBackAsSet)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    // Nonzero starting values make sure GetCommTimeouts really wrote the zeros checked below.
    COMMTIMEOUTS got = {1, 2, 3, 4, 5};
    ASSERT_TRUE(GetCommTimeouts(handle, &got));
    // The OR of the five fields is zero only when every field is zero.
    EXPECT_EQ(0u, got.ReadIntervalTimeout | got.ReadTotalTimeoutMultiplier | got.ReadTotalTimeoutConstant |
                      got.WriteTotalTimeoutMultiplier | got.WriteTotalTimeoutConstant);

    // Five distinct values, so a field that is swapped or dropped shows up in the memcmp.
    COMMTIMEOUTS set = {10, 20, 30, 40, 50};
    ASSERT_TRUE(SetCommTimeouts(handle, &set));
    ASSERT_TRUE(GetCommTimeouts(handle, &got));
    EXPECT_EQ(0, memcmp(&set, &got, sizeof set));
    EXPECT_FALSE(SetCommTimeouts(handle, NULL));
    EXPECT_FALSE(GetCommTimeouts(handle, NULL));
}

}  // namespace
