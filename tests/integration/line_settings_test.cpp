/* Settings words and DCBs as the pty shows them. */
#include <termios.h>

#include <sstream>

#include "layer_calls.h"
#include "pty_fixture.h"

namespace {

// Prints every DCB field, reserved ones and bitfields included, so that comparing two strings
// compares whole records and a mismatch names the field. The unary + prints the byte-sized fields
// as numbers rather than characters.
std::string Describe(const DCB &d)
{
    std::ostringstream out;
    out << "length " << d.DCBlength << " baud " << d.BaudRate << " binary " << d.fBinary << " parity "
        << d.fParity << " cts " << d.fOutxCtsFlow << " dsr " << d.fOutxDsrFlow << " dtr " << d.fDtrControl
        << " dsrsens " << d.fDsrSensitivity << " txcont " << d.fTXContinueOnXoff << " outx " << d.fOutX
        << " inx " << d.fInX << " errchar " << d.fErrorChar << " null " << d.fNull << " rts " << d.fRtsControl
        << " abort " << d.fAbortOnError << " dummy2 " << d.fDummy2 << " res " << d.wReserved << " xonlim "
        << d.XonLim << " xofflim " << d.XoffLim << " size " << +d.ByteSize << " par " << +d.Parity << " stop "
        << +d.StopBits << " xon " << +d.XonChar << " xoff " << +d.XoffChar << " error " << +d.ErrorChar
        << " eof " << +d.EofChar << " evt " << +d.EvtChar << " res1 " << d.wReserved1;
    return out.str();
}

// code is the value placed in the settings word's rate field (shifted by COM_BAUD_SHIFT), and baud
// is the speed the pty must then report.
struct Rate {
    unsigned code;
    unsigned baud;
};

// Lets gtest print a Rate parameter as its baud alone in failure messages.
std::ostream &operator<<(std::ostream &out, const Rate &rate)
{
    return out << rate.baud;
}

class BaudRateTest : public OpenPortTest, public ::testing::WithParamInterface<Rate> {};

TEST_P(BaudRateTest, SettingsWordSetsTheRate)
{
    const Rate &r = GetParam();
    // Only the rate field is set, with every other field of the word zero. Code 13, for example,
    // gives 13 << COM_BAUD_SHIFT and must show 115200 on the master side.
    ASSERT_EQ(COM_OK, ComSetState(kPort, r.code << COM_BAUD_SHIFT));
    EXPECT_EQ(r.baud, ReadLine(pty.master()).speed);
}

// Codes 1 to 15 in order, one per rate the settings word can name. Both rate suites share this
// table.
const Rate kAllFifteen[] = {{1, 110},    {2, 300},    {3, 600},     {4, 1200},    {5, 2400},
                            {6, 4800},   {7, 9600},   {8, 14400},   {9, 19200},   {10, 38400},
                            {11, 56000}, {12, 57600}, {13, 115200}, {14, 128000}, {15, 256000}};

// Names each case by its baud, so a failing case reads as .../115200 rather than by its index.
std::string RateName(const ::testing::TestParamInfo<Rate> &info)
{
    return std::to_string(info.param.baud);
}

INSTANTIATE_TEST_SUITE_P(AllFifteen, BaudRateTest, ::testing::ValuesIn(kAllFifteen), RateName);

/* A kernel without termios2 (TCGETS2 and TCSETS2 answer ENOSYS, as under
   qemu-user): the port opens in raw mode through the older termios, which
   carries the rates that have a B-constant; the others are refused, the
   line left at the rate it had. */
class WithoutTermios2Test : public PtyTest, public ::testing::WithParamInterface<Rate> {};

TEST_P(WithoutTermios2Test, RatesWithABConstantRunTheOthersAreRefused)
{
    const Rate &r = GetParam();
    // These four rates are the ones with no B-constant in the older termios. The other eleven,
    // such as 9600 and 115200, have one.
    const bool hasConstant = r.baud != 14400 && r.baud != 56000 && r.baud != 128000 && r.baud != 256000;
    int opened, set;
    {
        // The open itself must happen under the failure, so this suite derives from PtyTest rather
        // than OpenPortTest. The scope closes before ReadLine so that only the layer's own
        // requests meet ENOSYS.
        FailingCall withoutTermios2(KernelCall::Termios2, ENOSYS);
        opened = ComOpen(kPort, 4096, 4096);
        set = ComSetState(kPort, r.code << COM_BAUD_SHIFT);
    }
    ASSERT_EQ(COM_OK, opened);
    LineView line = ReadLine(pty.master());
    // Raw mode shows as canonical input, echo and signal characters all off, with the line local
    // and the receiver on.
    EXPECT_EQ(0u, line.lflag & (ICANON | ECHO | ISIG)) << line;
    EXPECT_EQ(unsigned(CLOCAL | CREAD), line.cflag & (CLOCAL | CREAD)) << line;
    EXPECT_EQ(hasConstant ? COM_OK : COM_ERR_DEVICE, set);
    // A refused rate leaves the 9600 the open set: code 8 (14400) returns COM_ERR_DEVICE and the
    // line still reads 9600.
    EXPECT_EQ(hasConstant ? r.baud : 9600u, line.speed);
}

INSTANTIATE_TEST_SUITE_P(AllFifteen, WithoutTermios2Test, ::testing::ValuesIn(kAllFifteen), RateName);

/* A word applied after the defaults (and after an optional first word),
   and the flags it must leave on the line. */
struct Framing {
    const char *what;
    // A settings word applied before word, so that a case can show a field being turned off; 0
    // means none.
    unsigned first;
    unsigned word;
    // Only the bits under each mask are compared, so a case checks its own field and ignores the
    // rest of c_cflag or c_iflag.
    unsigned cflagMask;
    unsigned cflag;
    unsigned iflagMask;
    unsigned iflag;
};

// All three bits that encode the parity mode; CMSPAR turns odd and even into mark and space.
constexpr unsigned kParityBits = PARENB | PARODD | CMSPAR;
constexpr unsigned kXonXoff = IXON | IXOFF;
/* Parity checked, and the bytes with an error marked for ReadFile. */
constexpr unsigned kParityCheck = INPCK | PARMRK;

class FramingTest : public OpenPortTest, public ::testing::WithParamInterface<Framing> {};

TEST_P(FramingTest, SettingsWordShowsOnTheLine)
{
    const Framing &f = GetParam();
    if (f.first) {
        ASSERT_EQ(COM_OK, ComSetState(kPort, f.first));
    }
    // Created after the first word so that lastCflag and lastIflag are the record written for word
    // alone.
    LayerCalls calls;
    ASSERT_EQ(COM_OK, ComSetState(kPort, f.word));
    // The record the layer asked for is checked in full, because the pty changes the data bits and
    // PARENB before they can be read back.
    EXPECT_EQ(f.cflag, calls.lastCflag() & f.cflagMask) << "the record written";
    EXPECT_EQ(f.iflag, calls.lastIflag() & f.iflagMask) << "the record written";

    /* A pty keeps everything but the data bits and PARENB (it forces
       CS8 and clears PARENB itself). */
    const unsigned kept = f.cflagMask & ~(CSIZE | PARENB);
    LineView line = ReadLine(pty.master());
    EXPECT_EQ(f.cflag & kept, line.cflag & kept) << line;
    EXPECT_EQ(f.iflag, line.iflag & f.iflagMask) << line;
    // None of these words fills the rate field, so the line keeps the 9600 the open set.
    EXPECT_EQ(9600u, line.speed) << "the rate stays";
}

// Each off case starts from its on state: parity_none from odd, data_8 from 7 bits, stop_one from
// two, cts_off from CTS flow on. Both CTS bits at once count as off. In unchanged_fields, the CTS
// and stop fields left zero keep what the first word set, and an XON/XOFF field of 3 leaves IXON
// and IXOFF clear.
INSTANTIATE_TEST_SUITE_P(
    Words, FramingTest,
    ::testing::Values(
        Framing{"parity_none", COM_PARITY_ODD, COM_PARITY_NONE, kParityBits, 0, kParityCheck, 0},
        Framing{"parity_odd", 0, COM_PARITY_ODD, kParityBits, PARENB | PARODD, kParityCheck, kParityCheck},
        Framing{"parity_even", 0, COM_PARITY_EVEN, kParityBits, PARENB, kParityCheck, kParityCheck},
        Framing{"parity_mark", 0, COM_PARITY_MARK, kParityBits, PARENB | PARODD | CMSPAR, kParityCheck,
                kParityCheck},
        Framing{"parity_space", 0, COM_PARITY_SPACE, kParityBits, PARENB | CMSPAR, kParityCheck,
                kParityCheck},
        Framing{"data_5", 0, COM_DATA_5, CSIZE, CS5, 0, 0},
        Framing{"data_6", 0, COM_DATA_6, CSIZE, CS6, 0, 0},
        Framing{"data_7", 0, COM_DATA_7, CSIZE, CS7, 0, 0},
        Framing{"data_8", COM_DATA_7, COM_DATA_8, CSIZE, CS8, 0, 0},
        Framing{"stop_two", 0, COM_STOP_2, CSTOPB | CSIZE, CSTOPB | CS8, 0, 0},
        Framing{"stop_one", COM_STOP_2, COM_STOP_1, CSTOPB, 0, 0, 0},
        Framing{"stop_one_and_half_at_5_bits", 0, COM_STOP_1_5 | COM_DATA_5, CSTOPB | CSIZE, CSTOPB | CS5, 0,
                0},
        Framing{"cts_on", 0, COM_CTS_FLOW_ON, CRTSCTS, CRTSCTS, 0, 0},
        Framing{"cts_off", COM_CTS_FLOW_ON, COM_CTS_FLOW_OFF, CRTSCTS, 0, 0, 0},
        Framing{"cts_on_and_off_is_off", 0, COM_CTS_FLOW_ON | COM_CTS_FLOW_OFF, CRTSCTS, 0, 0, 0},
        Framing{"xonxoff_on", 0, COM_XONXOFF_ON, 0, 0, kXonXoff, kXonXoff},
        Framing{"xonxoff_off", COM_XONXOFF_ON, COM_XONXOFF_OFF, 0, 0, kXonXoff, 0},
        Framing{"unchanged_fields", COM_CTS_FLOW_ON | COM_STOP_2, 3u << COM_XONXOFF_SHIFT, CRTSCTS | CSTOPB,
                CRTSCTS | CSTOPB, kXonXoff, 0}),
    [](const ::testing::TestParamInfo<Framing> &info) { return info.param.what; });

/* Words the line cannot take: refused, and nothing changes, not even the
   fields of the same word that were fine. */
struct RefusedWord {
    const char *what;
    unsigned word;
};

class RefusedWordTest : public OpenPortTest, public ::testing::WithParamInterface<RefusedWord> {};

TEST_P(RefusedWordTest, LeavesTheLineAsItWas)
{
    LineView before = ReadLine(pty.master());
    // A refused word must change nothing at all. The whole LineView read before is compared with
    // the one read after.
    EXPECT_EQ(COM_ERR_DEVICE, ComSetState(kPort, GetParam().word));
    EXPECT_EQ(before, ReadLine(pty.master()));
}

// The case with a rate and parity shows that the valid fields of a refused word are not applied
// either. One and a half stop bits are accepted only at 5 data bits, and two stop bits are refused
// at 5.
INSTANTIATE_TEST_SUITE_P(Words, RefusedWordTest,
                         ::testing::Values(RefusedWord{"data_4", COM_DATA_4},
                                           RefusedWord{"data_4_with_rate_and_parity",
                                                       COM_DATA_4 | COM_BAUD_115200 | COM_PARITY_EVEN},
                                           RefusedWord{"stop_one_and_half_at_8_bits", COM_STOP_1_5},
                                           RefusedWord{"stop_two_at_5_bits", COM_STOP_2 | COM_DATA_5},
                                           /* No Linux line has DSR flow, not even one without a wire. */
                                           RefusedWord{"dsr_flow_with_rate",
                                                       COM_DSR_FLOW_ON | COM_BAUD_115200}),
                         [](const ::testing::TestParamInfo<RefusedWord> &info) { return info.param.what; });

/* Records SetCommState refuses, made from a good one. */
struct RefusedDcb {
    const char *what;
    // Mutates a copy of the record GetCommState returned, so each case differs from a good record
    // only in what its function changes.
    void (*spoil)(DCB *);
};

class RefusedDcbTest : public PtyTest, public ::testing::WithParamInterface<RefusedDcb> {};

TEST_P(RefusedDcbTest, LeavesLineAndRecordAsTheyWere)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    DCB before = {};
    ASSERT_TRUE(GetCommState(handle, &before));
    LineView lineBefore = ReadLine(pty.master());

    DCB spoilt = before;
    // These are set before spoil runs, so a case can still override them: baud_0 replaces the
    // 115200.
    spoilt.BaudRate = 115200;
    spoilt.fOutxDsrFlow = 1;
    GetParam().spoil(&spoilt);
    EXPECT_FALSE(SetCommState(handle, &spoilt));

    EXPECT_EQ(lineBefore, ReadLine(pty.master()));
    DCB after = {};
    ASSERT_TRUE(GetCommState(handle, &after));
    // After the refusal, GetCommState must still give back the record from before, field for
    // field.
    EXPECT_EQ(Describe(before), Describe(after));
}

INSTANTIATE_TEST_SUITE_P(Records, RefusedDcbTest,
                         ::testing::Values(RefusedDcb{"baud_0", [](DCB *d) { d->BaudRate = 0; }},
                                           RefusedDcb{"baud_unlisted", [](DCB *d) { d->BaudRate = 12345; }},
                                           RefusedDcb{"data_4", [](DCB *d) { d->ByteSize = 4; }},
                                           RefusedDcb{"data_9", [](DCB *d) { d->ByteSize = 9; }},
                                           RefusedDcb{"parity_5", [](DCB *d) { d->Parity = 5; }},
                                           RefusedDcb{"stop_3", [](DCB *d) { d->StopBits = 3; }},
                                           RefusedDcb{"dtr_control_3", [](DCB *d) { d->fDtrControl = 3; }},
                                           RefusedDcb{"xon_equals_xoff",
                                                      [](DCB *d) {
                                                          // Equal XON and XOFF characters only matter with
                                                          // XON/XOFF output flow, so fOutX is switched on too.
                                                          d->fOutX = 1;
                                                          d->XoffChar = d->XonChar;
                                                      }}),
                         [](const ::testing::TestParamInfo<RefusedDcb> &info) { return info.param.what; });

/* What one settings word costs in calls on the device. */
struct SetStateCost {
    const char *what;
    unsigned first;
    unsigned word;
    int lineWrites;
    int modemCalls;
};

class SetStateCostTest : public OpenPortTest, public ::testing::WithParamInterface<SetStateCost> {};

TEST_P(SetStateCostTest, OneLineReadAtMostOneLineWriteModemCallsOnlyOnChange)
{
    const SetStateCost &c = GetParam();
    if (c.first) {
        ASSERT_EQ(COM_OK, ComSetState(kPort, c.first));
    }
    LayerCalls calls;
    // The result is ignored because the refused case, which fails, is measured the same way.
    ComSetState(kPort, c.word);
    // Every word costs exactly one line read, even a refused one, since the current settings are
    // read before anything is checked or written.
    EXPECT_EQ(1, calls.lineReads());
    EXPECT_EQ(c.lineWrites, calls.lineWrites());
    EXPECT_EQ(c.modemCalls, calls.modemCalls());
}

// A word that passes always costs one line write, even defaults_again, which changes nothing.
// Modem calls happen only when DTR or RTS actually changes. DTR and RTS changing together still
// cost a single call. Disabling DTR twice costs none the second time, and the handshake mode costs
// none because DTR stays up.
INSTANTIATE_TEST_SUITE_P(
    Words, SetStateCostTest,
    ::testing::Values(SetStateCost{"rate_only", 0, COM_BAUD_115200, 1, 0},
                      SetStateCost{"defaults_again", 0, COM_DEFAULT_SETTINGS, 1, 0},
                      SetStateCost{"dtr_off", 0, COM_DTR_DISABLE, 1, 1},
                      SetStateCost{"dtr_and_rts_off_together", 0, COM_DTR_DISABLE | COM_RTS_DISABLE, 1, 1},
                      SetStateCost{"dtr_off_rts_toggle", 0, COM_DTR_DISABLE | COM_RTS_TOGGLE, 1, 1},
                      SetStateCost{"dtr_back_on", COM_DTR_DISABLE, COM_DTR_ENABLE, 1, 1},
                      SetStateCost{"dtr_off_again", COM_DTR_DISABLE, COM_DTR_DISABLE, 1, 0},
                      SetStateCost{"dtr_handshake_keeps_dtr_up", 0, COM_DTR_HANDSHAKE, 1, 0},
                      SetStateCost{"refused", 0, COM_DATA_4, 0, 0}),
    [](const ::testing::TestParamInfo<SetStateCost> &info) { return info.param.what; });

TEST_F(PtyTest, FreshHandleReportsACompleteRecordOfTheLine)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    DCB dcb = {};
    ASSERT_TRUE(GetCommState(handle, &dcb));
    LineView line = ReadLine(pty.master());
    // A fresh record must carry its own length and binary mode, and its rate must match what the
    // pty reports.
    EXPECT_EQ(sizeof(DCB), dcb.DCBlength);
    EXPECT_EQ(1u, dcb.fBinary);
    EXPECT_EQ(line.speed, dcb.BaudRate);
    EXPECT_EQ(8, dcb.ByteSize);
    EXPECT_EQ(NOPARITY, dcb.Parity);
    EXPECT_EQ(ONESTOPBIT, dcb.StopBits);
    EXPECT_EQ(0x11, dcb.XonChar);
    EXPECT_EQ(0x13, dcb.XoffChar);
    EXPECT_EQ(0u, dcb.fOutX | dcb.fInX | dcb.fOutxCtsFlow | dcb.fOutxDsrFlow | dcb.fParity);
    EXPECT_EQ((unsigned)DTR_CONTROL_ENABLE, dcb.fDtrControl);
    EXPECT_EQ((unsigned)RTS_CONTROL_ENABLE, dcb.fRtsControl);
    /* The record is good enough to be set back unchanged. */
    dcb.BaudRate = 9600;
    EXPECT_TRUE(SetCommState(handle, &dcb));
}

TEST_F(PtyTest, GetAfterSetGivesBackTheWholeRecord)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    DCB set = {};
    set.DCBlength = sizeof(DCB);
    // 56000 has no B-constant, so this rate reaches the line only through TCSETS2.
    set.BaudRate = 56000;
    set.fBinary = 1;
    set.fParity = 1;
    set.fOutxCtsFlow = 1;
    set.fDtrControl = DTR_CONTROL_HANDSHAKE;
    set.fDsrSensitivity = 1;
    set.fTXContinueOnXoff = 1;
    set.fOutX = 1;
    set.fInX = 1;
    set.fErrorChar = 1;
    set.fNull = 1;
    set.fRtsControl = RTS_CONTROL_TOGGLE;
    set.fAbortOnError = 1;
    set.XonLim = 100;
    set.XoffLim = 200;
    /* 8 data bits, no parity: a pty forces those. fParity still shows. */
    set.ByteSize = 8;
    set.Parity = NOPARITY;
    set.StopBits = TWOSTOPBITS;
    set.XonChar = 'Q';
    set.XoffChar = 'S';
    set.ErrorChar = '?';
    set.EofChar = 0x1A;
    set.EvtChar = '\n';
    ASSERT_TRUE(SetCommState(handle, &set));

    DCB got = {};
    ASSERT_TRUE(GetCommState(handle, &got));
    // XonLim, XoffLim, EofChar and RTS toggle have no place in termios. The record coming back
    // whole therefore shows that GetCommState answers from the record it kept, not only from the
    // line.
    EXPECT_EQ(Describe(set), Describe(got));

    LineView line = ReadLine(pty.master());
    EXPECT_EQ(56000u, line.speed);
    // fParity shows on the line as INPCK and PARMRK in c_iflag, while the parity bits in c_cflag
    // stay clear.
    EXPECT_EQ((unsigned)(CS8 | CSTOPB | CRTSCTS), line.cflag & (CSIZE | kParityBits | CSTOPB | CRTSCTS));
    EXPECT_EQ((unsigned)(IXON | IXOFF | INPCK | PARMRK), line.iflag & (IXON | IXOFF | INPCK | PARMRK));
    // XonChar and XoffChar reach the line as its start and stop characters.
    EXPECT_EQ('Q', line.start);
    EXPECT_EQ('S', line.stop);
}

}  // namespace
