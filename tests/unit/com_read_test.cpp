/* ComRead's byte counts and argument checks over the fake device. */
#include <climits>
#include <optional>

#include "device_test.h"

using FakeDevice::Fn;

namespace {

// One row: what the device holds, the length passed to ComRead, an optional count the device
// reports in place of the true one, whether ReadFile fails, the expected return and the count
// ReadFile must be asked for.
struct ReadCase {
    const char *name;
    const char *received; /* what the device has */
    unsigned length;
    std::optional<DWORD> reported; /* the count the device reports; unset: what it handed back */
    bool fails;
    int expected;
    DWORD requested; /* the count ReadFile must be asked for */
};

void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << c.name;
}

// Lengths above INT_MAX reach ReadFile as INT_MAX, so the count fits the int result. A reported
// count above what was asked is cut back: 9 reported for a length of 5 returns 5, and 0xFFFFFFFF
// reported for UINT_MAX returns INT_MAX.
const ReadCase READ_CASES[] = {
    {"all_asked_came", "hello", 5, {}, false, 5, 5},
    {"fewer_came", "hi", 5, {}, false, 2, 5},
    {"more_waiting_than_asked", "hello world", 5, {}, false, 5, 5},
    {"nothing_came", "", 5, {}, false, 0, 5},
    {"device_reports_more", "hello", 5, 9, false, 5, 5},
    {"device_reports_huge", "hello", 5, 0xFFFFFFFFu, false, 5, 5},
    {"read_fails", "hello", 5, {}, true, 0, 5},
    {"length_int_max", "abc", INT_MAX, {}, false, 3, INT_MAX},
    {"length_above_int_max", "abc", 0x80000000u, {}, false, 3, INT_MAX},
    {"length_uint_max", "abc", UINT_MAX, {}, false, 3, INT_MAX},
    {"length_uint_max_device_reports_more", "abc", UINT_MAX, 0xFFFFFFFFu, false, INT_MAX, INT_MAX},
};

class ReadTest : public DeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReturnsTheCountReceivedNeverMoreThanAsked)
{
    const ReadCase &c = GetParam();
    HANDLE handle = OpenPort(1);
    FakeDevice::ScriptReceived(c.received);
    if (c.reported)
        FakeDevice::ScriptReadCount(*c.reported);
    if (c.fails)
        FakeDevice::FailAlways(Fn::ReadFile);
    /* The device never hands back more than it has: a small buffer holds
       it whatever the length says. */
    char buffer[16];
    // The '#' fill lets the last check see whether anything was written past the bytes the device
    // handed back.
    std::fill(std::begin(buffer), std::end(buffer), '#');

    int result = ComRead(1, buffer, c.length);

    EXPECT_EQ(result, c.expected);
    std::vector<FakeDevice::Call> reads = FakeDevice::CallsOf(Fn::ReadFile);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].handle, handle);
    EXPECT_EQ(reads[0].count, c.requested);
    // A count pointer and no OVERLAPPED: a synchronous read.
    EXPECT_FALSE(reads[0].countPointerNull);
    EXPECT_TRUE(reads[0].overlappedNull);
    EXPECT_EQ(std::string(buffer, reads[0].bytes.size()), reads[0].bytes) << "the bytes land in the buffer";
    EXPECT_EQ(buffer[reads[0].bytes.size()], '#') << "and nothing after them";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadTest, ::testing::ValuesIn(READ_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, ReadWithoutABufferOrLengthReachesNoDevice)
{
    OpenPort(1);
    FakeDevice::ScriptReceived("waiting");
    size_t mark = CallMark();
    char buffer[4];
    // A null buffer or a zero length returns 0 before any device call, so the waiting bytes are
    // not consumed.
    EXPECT_EQ(ComRead(1, nullptr, 3), 0);
    EXPECT_EQ(ComRead(1, nullptr, 0), 0);
    EXPECT_EQ(ComRead(1, buffer, 0), 0);
    EXPECT_TRUE(CallsSince(mark).empty());
    EXPECT_EQ(ComRead(1, buffer, sizeof buffer), 4) << "the bytes are still there";
}

}  // namespace
