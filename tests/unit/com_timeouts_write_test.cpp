/* Read/write timeouts and ComWrite's byte counts. */
#include <climits>
#include <functional>
#include <optional>

#include "device_test.h"

using FakeDevice::Fn;

namespace {

// One case: the setter, the milliseconds, whether the current timeouts can be read, and the full
// record SetCommTimeouts must receive.
struct TimeoutCase {
    const char *name;
    std::function<int(int, unsigned)> run;
    unsigned ms;
    bool readable; /* GetCommTimeouts succeeds */
    COMMTIMEOUTS expected;
};

void PrintTo(const TimeoutCase &c, std::ostream *out)
{
    *out << c.name;
}

/* Read as {11, 22, 33, 44, 55} unless unreadable (then zeros). */
const TimeoutCase TIMEOUT_CASES[] = {
    {"read", ComSetReadTimeout, 250, true, {250, 0, 250, 44, 55}},
    {"read_zero", ComSetReadTimeout, 0, true, {0, 0, 0, 44, 55}},
    {"read_max", ComSetReadTimeout, UINT_MAX, true, {UINT_MAX, 0, UINT_MAX, 44, 55}},
    {"read_unreadable", ComSetReadTimeout, 250, false, {250, 0, 250, 0, 0}},
    {"write", ComSetWriteTimeout, 250, true, {11, 22, 33, 0, 250}},
    {"write_zero", ComSetWriteTimeout, 0, true, {11, 22, 33, 0, 0}},
    {"write_max", ComSetWriteTimeout, UINT_MAX, true, {11, 22, 33, 0, UINT_MAX}},
    {"write_unreadable", ComSetWriteTimeout, 250, false, {0, 0, 0, 0, 250}},
};

// The read setter puts ms into ReadIntervalTimeout and ReadTotalTimeoutConstant and zeroes the
// read multiplier. The write setter puts ms into WriteTotalTimeoutConstant and zeroes the write
// multiplier. Everything else keeps what was read: 250 for the read setter gives {250, 0, 250, 44,
// 55}.
class TimeoutTest : public DeviceTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(TimeoutTest, ChangesOnlyItsOwnFields)
{
    const TimeoutCase &c = GetParam();
    HANDLE handle = OpenPort(1);
    FakeDevice::ScriptTimeouts(DistinctiveTimeouts());
    if (!c.readable)
        FakeDevice::FailAlways(Fn::GetCommTimeouts);
    // The mark comes after OpenPort, so only the setter's own calls are compared: exactly one Get
    // and one Set.
    size_t mark = CallMark();

    EXPECT_EQ(c.run(1, c.ms), COM_OK);

    EXPECT_EQ(CallNamesSince(mark), (std::vector<std::string>{"GetCommTimeouts", "SetCommTimeouts"}));
    // Taken by value because CallsSince returns a temporary vector; a reference would dangle.
    const FakeDevice::Call set = CallsSince(mark).back();
    EXPECT_EQ(set.handle, handle);
    EXPECT_EQ(Describe(set.timeouts), Describe(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeoutTest, ::testing::ValuesIn(TIMEOUT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

/* Large enough for what the fake records of any write. */
const std::string BIG(FakeDevice::RECORDED_BYTES_MAX, 'b');

// One row: the data, the length passed, an optional count the device reports, whether WriteFile
// fails, the expected return and the count WriteFile must be asked for.
struct WriteCase {
    const char *name;
    const char *data;
    unsigned length;
    std::optional<DWORD> reported; /* the count the device reports; unset: all */
    bool fails;
    int expected;
    DWORD requested; /* the count WriteFile must be asked for */
};

void PrintTo(const WriteCase &c, std::ostream *out)
{
    *out << c.name;
}

// Lengths above INT_MAX reach WriteFile as INT_MAX, and the return is capped at what was asked: 9
// reported for 5 returns 5. The large lengths point at BIG, so the recorded bytes stay within real
// data.
const WriteCase WRITE_CASES[] = {
    {"all_taken", "12345", 5, {}, false, 5, 5},
    {"part_taken", "12345", 5, 2, false, 2, 5},
    {"none_taken", "12345", 5, 0, false, 0, 5},
    {"device_reports_more", "12345", 5, 9, false, 5, 5},
    {"device_reports_huge", "12345", 5, 0xFFFFFFFFu, false, 5, 5},
    {"write_fails", "12345", 5, {}, true, 0, 5},
    {"empty", "12345", 0, {}, false, 0, 0},
    {"length_int_max", BIG.c_str(), INT_MAX, {}, false, INT_MAX, INT_MAX},
    {"length_above_int_max", BIG.c_str(), 0x80000000u, {}, false, INT_MAX, INT_MAX},
    {"length_uint_max", BIG.c_str(), UINT_MAX, {}, false, INT_MAX, INT_MAX},
    {"length_uint_max_device_reports_more", BIG.c_str(), UINT_MAX, 0xFFFFFFFFu, false, INT_MAX, INT_MAX},
};

class WriteTest : public DeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, ReturnsTheCountTakenNeverMoreThanAsked)
{
    const WriteCase &c = GetParam();
    HANDLE handle = OpenPort(1);
    if (c.reported)
        FakeDevice::ScriptWritten(*c.reported);
    if (c.fails)
        FakeDevice::FailAlways(Fn::WriteFile);

    int result = ComWrite(1, c.data, c.length);

    EXPECT_EQ(result, c.expected);
    // A reported 0xFFFFFFFF must not come out negative through the int result.
    EXPECT_GE(result, 0);
    std::vector<FakeDevice::Call> writes = FakeDevice::CallsOf(Fn::WriteFile);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].handle, handle);
    EXPECT_EQ(writes[0].count, c.requested);
    // The fake records at most RECORDED_BYTES_MAX bytes of a write, so only that many are
    // compared.
    EXPECT_EQ(writes[0].bytes,
              std::string(c.data, std::min<DWORD>(c.requested, FakeDevice::RECORDED_BYTES_MAX)));
    EXPECT_FALSE(writes[0].countPointerNull);
    EXPECT_TRUE(writes[0].overlappedNull);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteTest, ::testing::ValuesIn(WRITE_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeviceTest, WriteOfNullDataReachesNoDevice)
{
    OpenPort(1);
    size_t mark = CallMark();
    // Null data returns 0 with no device call, whatever the length.
    EXPECT_EQ(ComWrite(1, nullptr, 3), 0);
    EXPECT_EQ(ComWrite(1, nullptr, 0), 0);
    EXPECT_TRUE(CallsSince(mark).empty());
}

}  // namespace
