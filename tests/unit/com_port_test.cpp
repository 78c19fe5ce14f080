/* Port lifecycle: result codes, port checks, ComOpen's calls, open/close. */
#include <climits>
#include <functional>
#include <optional>

#include "device_test.h"

using FakeDevice::Fn;

namespace {

// One row of the result table: whether port 1 is opened before the call, which fake device call is
// made to fail, the call under test, and the value it must return.
struct ResultCase {
    const char *name;
    bool openFirst;
    // Left empty, no device call is made to fail.
    std::optional<Fn> failing; /* this call fails on every use after the open */
    std::function<int()> run;
    int expected;
};

// Lets gtest print a case by its name in messages instead of dumping the struct's bytes.
void PrintTo(const ResultCase &c, std::ostream *out)
{
    *out << c.name;
}

/* The device has a reply of 5 bytes; ComRead on port 1 asks for more. */
int ReadReply()
{
    FakeDevice::ScriptReceived("reply");
    char buffer[8];
    // sizeof buffer is 8, so the 5 the table expects is the count received, not the count asked
    // for.
    return ComRead(1, buffer, sizeof buffer);
}

// Every row uses port 1. The codes are kept apart: COM_ERR_PORT for a port that is not open,
// COM_ERR_DEVICE for an already open port or a refused device call, and COM_ERR_OPEN when
// CreateFileA fails. ComWrite and ComRead return byte counts, so a closed port gives 0 there.
const ResultCase RESULT_CASES[] = {
    {"ComOpen_opened", false, {}, [] { return ComOpen(1, 4096, 4096); }, COM_OK},
    {"ComOpen_already_open", true, {}, [] { return ComOpen(1, 4096, 4096); }, COM_ERR_DEVICE},
    {"ComOpen_cannot_open", false, Fn::CreateFileA, [] { return ComOpen(1, 4096, 4096); }, COM_ERR_OPEN},
    {"ComClose_closed", true, {}, [] { return ComClose(1); }, COM_OK},
    {"ComClose_not_open", false, {}, [] { return ComClose(1); }, COM_ERR_PORT},
    {"ComClose_refused", true, Fn::CloseHandle, [] { return ComClose(1); }, COM_ERR_DEVICE},
    {"ComSetReadTimeout_applied", true, {}, [] { return ComSetReadTimeout(1, 10); }, COM_OK},
    {"ComSetReadTimeout_not_open", false, {}, [] { return ComSetReadTimeout(1, 10); }, COM_ERR_PORT},
    {"ComSetReadTimeout_refused", true, Fn::SetCommTimeouts, [] { return ComSetReadTimeout(1, 10); },
     COM_ERR_DEVICE},
    {"ComSetWriteTimeout_applied", true, {}, [] { return ComSetWriteTimeout(1, 10); }, COM_OK},
    {"ComSetWriteTimeout_not_open", false, {}, [] { return ComSetWriteTimeout(1, 10); }, COM_ERR_PORT},
    {"ComSetWriteTimeout_refused", true, Fn::SetCommTimeouts, [] { return ComSetWriteTimeout(1, 10); },
     COM_ERR_DEVICE},
    {"ComSetState_applied", true, {}, [] { return ComSetState(1, COM_DEFAULT_SETTINGS); }, COM_OK},
    {"ComSetState_not_open", false, {}, [] { return ComSetState(1, COM_DEFAULT_SETTINGS); }, COM_ERR_PORT},
    {"ComSetState_refused", true, Fn::SetCommState, [] { return ComSetState(1, COM_DEFAULT_SETTINGS); },
     COM_ERR_DEVICE},
    {"ComWrite_written", true, {}, [] { return ComWrite(1, "hello", 5); }, 5},
    {"ComWrite_not_open", false, {}, [] { return ComWrite(1, "hello", 5); }, 0},
    {"ComRead_received", true, {}, ReadReply, 5},
    {"ComRead_not_open", false, {}, ReadReply, 0},
};

class ResultCodeTest : public DeviceTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCodeTest, MatchesTheTable)
{
    const ResultCase &c = GetParam();
    if (c.openFirst)
        OpenPort(1);
    // The failure is armed only after OpenPort, because ComOpen itself calls SetCommState and
    // SetCommTimeouts. Arming it first would make the open fail rather than the call under test.
    if (c.failing)
        FakeDevice::FailAlways(*c.failing);
    EXPECT_EQ(c.run(), c.expected);
    // Checked after every outcome, failures included; the message is whatever PortTableProblem
    // reports.
    EXPECT_TRUE(PortTableConsistent());
}

// The generator turns each row's name into the test name, e.g.
// EveryOperation/ResultCodeTest.MatchesTheTable/ComClose_refused.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ResultCodeTest, ::testing::ValuesIn(RESULT_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

/* Ports that fail ComCheckPort: nothing may reach the device. */
struct PortOperation {
    const char *name;
    std::function<int(int)> run;
    // COM_ERR_PORT for the calls that return a status, 0 for ComWrite and ComRead, which return
    // byte counts.
    int rejected;
};

void PrintTo(const PortOperation &c, std::ostream *out)
{
    *out << c.name;
}

// Every argument other than the port is valid, so a rejection can only come from the port check.
const PortOperation PORT_OPERATIONS[] = {
    {"ComCheckPort", [](int port) { return ComCheckPort(port); }, COM_ERR_PORT},
    {"ComClose", [](int port) { return ComClose(port); }, COM_ERR_PORT},
    {"ComSetReadTimeout", [](int port) { return ComSetReadTimeout(port, 5); }, COM_ERR_PORT},
    {"ComSetWriteTimeout", [](int port) { return ComSetWriteTimeout(port, 5); }, COM_ERR_PORT},
    {"ComSetState", [](int port) { return ComSetState(port, COM_DEFAULT_SETTINGS); }, COM_ERR_PORT},
    {"ComWrite", [](int port) { return ComWrite(port, "x", 1); }, 0},
    {"ComRead",
     [](int port) {
         // A real one-byte buffer with length 1, so a 0 result is due to the port alone and not to
         // the buffer checks.
         char buffer[1];
         return ComRead(port, buffer, 1);
     },
     0},
};

/* 2 is valid but closed (port 1 is open beside it). */
const int REJECTED_PORTS[] = {0, -1, COM_MAX_PORT + 1, INT_MIN, INT_MAX, 2};

// Runs each of the 7 operations against each of the 6 rejected ports, which gives 42 tests.
class RejectedPortTest : public DeviceTest,
                         public ::testing::WithParamInterface<std::tuple<PortOperation, int>> {};

TEST_P(RejectedPortTest, NoDeviceCall)
{
    const auto &[operation, port] = GetParam();
    // Port 1 is opened so that port 2 is rejected for being closed while another port is open. The
    // last check then shows the rejection left port 1 alone.
    OpenPort(1);
    // The mark is taken after the open so ComOpen's own device calls are not counted; any call
    // after it means the rejected port reached the device.
    size_t mark = CallMark();
    EXPECT_EQ(operation.run(port), operation.rejected);
    EXPECT_TRUE(CallsSince(mark).empty());
    EXPECT_EQ(ComCheckPort(1), COM_OK);
}

INSTANTIATE_TEST_SUITE_P(Operations, RejectedPortTest,
                         ::testing::Combine(::testing::ValuesIn(PORT_OPERATIONS),
                                            ::testing::ValuesIn(REJECTED_PORTS)),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // negative port is spelled "minus_" plus its magnitude. The cast to
                             // long long keeps the negation of INT_MIN from overflowing: INT_MIN
                             // becomes port_minus_2147483648.
                             int port = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_port_" +
                                    (port < 0 ? "minus_" + std::to_string(-(long long)port)
                                              : std::to_string(port));
                         });

// Ports outside the range these tests accept, which runs from 1 to COM_MAX_PORT.
class OutOfRangeOpenTest : public DeviceTest, public ::testing::WithParamInterface<int> {};

TEST_P(OutOfRangeOpenTest, ReturnsOneWithoutDeviceCall)
{
    EXPECT_EQ(ComOpen(GetParam(), 4096, 4096), COM_ERR_PORT);
    // The whole log is checked, not a slice from a mark: with no OpenPort before it, the log must
    // hold no call at all.
    EXPECT_TRUE(FakeDevice::Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Ports, OutOfRangeOpenTest,
                         ::testing::Values(0, -1, COM_MAX_PORT + 1, INT_MIN, INT_MAX));

class DeviceNameTest : public DeviceTest,
                       public ::testing::WithParamInterface<std::tuple<int, const char *>> {};

// Checks each argument ComOpen hands to CreateFileA: read and write access, share mode 0 (no other
// opener), no security attributes, OPEN_EXISTING, no flags (so no overlapped I/O) and no template.
TEST_P(DeviceNameTest, CreateFileAOpensTheDeviceExclusively)
{
    const auto &[port, name] = GetParam();
    EXPECT_EQ(ComOpen(port, 4096, 4096), COM_OK);
    std::vector<FakeDevice::Call> creates = FakeDevice::CallsOf(Fn::CreateFileA);
    ASSERT_EQ(creates.size(), 1u);
    const FakeDevice::Call &create = creates[0];
    EXPECT_EQ(create.name, name);
    EXPECT_EQ(create.access, GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(create.shareMode, 0u);
    EXPECT_EQ(create.security, nullptr);
    EXPECT_EQ(create.creation, (DWORD)OPEN_EXISTING);
    EXPECT_EQ(create.flags, 0u);
    EXPECT_EQ(create.templateFile, nullptr);
    // The handle CreateFileA returned must be the one stored in the port's slot.
    EXPECT_EQ(g_comHandle[port], create.handle);
    EXPECT_EQ(ComCheckPort(port), COM_OK);
}

// Ports 1, 10 and COM_MAX_PORT all use the \\.\COMn device form, which is the form CreateFileA
// needs for port numbers of 10 and up. These cases expect COM_MAX_PORT to be named COM256.
INSTANTIATE_TEST_SUITE_P(Ports, DeviceNameTest,
                         ::testing::Values(std::make_tuple(1, "\\\\.\\COM1"),
                                           std::make_tuple(10, "\\\\.\\COM10"),
                                           std::make_tuple(COM_MAX_PORT, "\\\\.\\COM256")));

/* The default line settings on a distinctive record: the word's fields
   change, everything else is as read. */
DCB DefaultsAppliedTo(DCB dcb)
{
    // Only these 13 members change. DCBlength, fBinary, fDsrSensitivity, fNull, fAbortOnError, the
    // limits and the special characters all keep the values of the record passed in.
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = 0;
    dcb.fErrorChar = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fTXContinueOnXoff = 0;
    return dcb;
}

// The parameters are the input and output queue sizes that ComOpen must pass on to SetupComm.
class ComOpenTest : public DeviceTest, public ::testing::WithParamInterface<std::tuple<DWORD, DWORD>> {};

TEST_P(ComOpenTest, SizesQueuesThenAppliesDefaultSettingsAndTimeouts)
{
    const auto &[inQueue, outQueue] = GetParam();
    // The state and timeouts scripted here hold distinctive values, so any member that ComOpen
    // writes without having read it stands out.
    const DCB read = DistinctiveDcb(true);
    FakeDevice::ScriptState(read);
    FakeDevice::ScriptTimeouts(DistinctiveTimeouts());

    ASSERT_EQ(ComOpen(7, inQueue, outQueue), COM_OK);

    // SetupComm comes before the state is read, and the state is read and written once. Then come
    // two Get/Set timeout pairs: the first carries the read timeout and the second the write
    // timeout (see OpenWithUnreadableDeviceWritesZerosUnderTheDefaults).
    EXPECT_EQ(FakeDevice::CallNames(),
              (std::vector<std::string>{"CreateFileA", "SetupComm", "GetCommState", "SetCommState",
                                        "GetCommTimeouts", "SetCommTimeouts", "GetCommTimeouts",
                                        "SetCommTimeouts"}));
    const std::vector<FakeDevice::Call> &calls = FakeDevice::Calls();
    // No call may reach any handle other than the one stored for port 7.
    for (const FakeDevice::Call &call : calls)
        EXPECT_EQ(call.handle, g_comHandle[7]) << FakeDevice::FnName(call.fn);
    // By the order checked above, calls[1] is SetupComm. The sizes must pass through untouched,
    // including 0 and 0xFFFFFFFF.
    EXPECT_EQ(calls[1].inQueue, inQueue);
    EXPECT_EQ(calls[1].outQueue, outQueue);
    EXPECT_EQ(Describe(calls[3].dcb), Describe(DefaultsAppliedTo(read)));
    // Starting from {11, 22, 33, 44, 55}, the read setter gives {1000, 0, 1000, 44, 55}. The write
    // setter then zeroes the write multiplier and sets the write constant, which leaves {1000, 0,
    // 1000, 0, 1000}.
    EXPECT_EQ(Describe(FakeDevice::DeviceTimeouts()), Describe(COMMTIMEOUTS{1000, 0, 1000, 0, 1000}));
}

INSTANTIATE_TEST_SUITE_P(Queues, ComOpenTest,
                         ::testing::Values(std::make_tuple(4096u, 4096u), std::make_tuple(1u, 0xFFFFFFFFu),
                                           std::make_tuple(0u, 0u)));

TEST_F(DeviceTest, DefaultSettingsKeepTheFlagsTheWordDoesNotGovern)
{
    OpenPort(1);
    const DCB read = DistinctiveDcb(true);
    FakeDevice::ScriptState(read);
    // The record read has every flag set, so each flag that DefaultsAppliedTo leaves alone must
    // come back as 1.
    ASSERT_EQ(ComSetState(1, COM_DEFAULT_SETTINGS), COM_OK);
    const DCB &written = FakeDevice::DeviceState();
    EXPECT_EQ(Describe(written), Describe(DefaultsAppliedTo(read)));
    /* Spelled out: the flags the defaults must not clear. */
    EXPECT_EQ(written.fBinary, 1u);
    EXPECT_EQ(written.fDsrSensitivity, 1u);
    EXPECT_EQ(written.fNull, 1u);
    EXPECT_EQ(written.fAbortOnError, 1u);
}

TEST_F(DeviceTest, FailedOpenLeavesThePortClosed)
{
    // Only the first CreateFileA fails; the retry at the end succeeds, which shows the failed open
    // reserved nothing.
    FakeDevice::FailCall(Fn::CreateFileA, 1);
    EXPECT_EQ(ComOpen(3, 4096, 4096), COM_ERR_OPEN);
    // Once CreateFileA fails, ComOpen makes no further device call.
    EXPECT_EQ(FakeDevice::CallNames(), std::vector<std::string>{"CreateFileA"});
    EXPECT_EQ(ComCheckPort(3), COM_ERR_PORT);
    EXPECT_EQ(ComClose(3), COM_ERR_PORT);
    EXPECT_EQ(ComWrite(3, "x", 1), 0);
    // Still one call: ComCheckPort, ComClose and ComWrite on the port that failed to open reached
    // no device.
    EXPECT_EQ(FakeDevice::Calls().size(), 1u);
    EXPECT_EQ(ComOpen(3, 4096, 4096), COM_OK);
    EXPECT_TRUE(PortTableConsistent());
}

TEST_F(DeviceTest, RefusedCloseKeepsThePortAndItsHandle)
{
    HANDLE handle = OpenPort(4);
    // A refused close must keep the handle, since it is still open on the device.
    FakeDevice::FailCall(Fn::CloseHandle, 1);
    EXPECT_EQ(ComClose(4), COM_ERR_DEVICE);
    EXPECT_EQ(ComCheckPort(4), COM_OK);
    EXPECT_TRUE(PortTableConsistent());

    // The port still writes after the refused close. The retry closes the same handle, and no live
    // handle remains afterwards.
    EXPECT_EQ(ComWrite(4, "ok", 2), 2);
    EXPECT_EQ(ComClose(4), COM_OK);
    std::vector<FakeDevice::Call> closes = FakeDevice::CallsOf(Fn::CloseHandle);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].handle, handle);
    EXPECT_EQ(closes[1].handle, handle);
    EXPECT_EQ(FakeDevice::CallsOf(Fn::WriteFile).at(0).handle, handle);
    EXPECT_EQ(ComCheckPort(4), COM_ERR_PORT);
    EXPECT_TRUE(FakeDevice::LiveHandles().empty());
}

TEST_F(DeviceTest, SecondOpenTouchesNothing)
{
    HANDLE handle = OpenPort(5);
    size_t mark = CallMark();
    // A second open of a port that is open returns COM_ERR_DEVICE, makes no device call and keeps
    // the first handle.
    EXPECT_EQ(ComOpen(5, 4096, 4096), COM_ERR_DEVICE);
    EXPECT_TRUE(CallsSince(mark).empty());
    EXPECT_EQ(g_comHandle[5], handle);
    EXPECT_EQ(ComCheckPort(5), COM_OK);
}

TEST_F(DeviceTest, PortsAreIndependent)
{
    // Ports 1 and COM_MAX_PORT are the two ends of the range; closing one must leave the other's
    // slot and handle working.
    HANDLE first = OpenPort(1);
    HANDLE last = OpenPort(COM_MAX_PORT);
    EXPECT_NE(first, last);
    EXPECT_EQ(ComClose(1), COM_OK);
    EXPECT_EQ(ComCheckPort(COM_MAX_PORT), COM_OK);
    EXPECT_EQ(ComWrite(COM_MAX_PORT, "z", 1), 1);
    EXPECT_EQ(FakeDevice::CallsOf(Fn::WriteFile).at(0).handle, last);
    EXPECT_TRUE(PortTableConsistent());
}

}  // namespace
