/* What each kind of driver runs of a settings word: the word goes through
   the library onto the fake device, and the record it sets is judged by
   the layer's driver table, as SetCommState judges it. */
#include "device_test.h"
#include "serial_driver.h"

using win32layer::SerialDriverOfKind;
using win32layer::SerialKind;

namespace {

/* In SerialKind's order. */
const SerialKind KINDS[] = {
    win32layer::SERIAL_UART_16550,      win32layer::SERIAL_FTDI_SIO, win32layer::SERIAL_CDC_ACM,
    win32layer::SERIAL_CP210X,          win32layer::SERIAL_CH341,    win32layer::SERIAL_PL2303,
    win32layer::SERIAL_PSEUDO_TERMINAL, win32layer::SERIAL_UNKNOWN,
};
const char *const KIND_NAMES[] = {"16550", "ftdi_sio", "cdc_acm", "cp210x",
                                  "ch341", "pl2303",   "pty",     "unknown"};

struct DriverWord {
    const char *what;
    unsigned word; /* over ComOpen's defaults, 9600 8N1, DTR and RTS on */
    /* One per kind, in KINDS's order: '0' the line runs it, '2' refused. */
    const char *answers;
};

void PrintTo(const DriverWord &w, std::ostream *out)
{
    *out << w.what;
}

class DriverRunsTest : public DeviceTest, public ::testing::WithParamInterface<DriverWord> {};

TEST_P(DriverRunsTest, AnswersWhatEachDriverRuns)
{
    const DriverWord &w = GetParam();
    OpenPort(1);
    ASSERT_EQ(COM_OK, ComSetState(1, w.word));
    const DCB set = FakeDevice::CallsOf(FakeDevice::Fn::SetCommState).back().dcb;
    for (size_t i = 0; i < sizeof KINDS / sizeof KINDS[0]; ++i) {
        int answer =
            win32layer::SerialDriverRuns(SerialDriverOfKind(KINDS[i]), set) ? COM_OK : COM_ERR_DEVICE;
        EXPECT_EQ(w.answers[i] - '0', answer) << KIND_NAMES[i];
    }
}

/*                                          16550 ftdi cdc cp210x ch341 pl2303 pty unknown */
INSTANTIATE_TEST_SUITE_P(
    Words, DriverRunsTest,
    ::testing::Values(DriverWord{"defaults", 0, "00000000"},
                      /* CSTOPB at 5 bits: 1.5 from a UART and a PL2303, 2 from the others. */
                      DriverWord{"stop_1_5_at_5_bits", COM_STOP_1_5 | COM_DATA_5, "02222002"},
                      DriverWord{"stop_2_at_5_bits", COM_STOP_2 | COM_DATA_5, "22000222"},
                      DriverWord{"stop_1_5_at_8_bits", COM_STOP_1_5, "22222222"},
                      DriverWord{"stop_2_at_8_bits", COM_STOP_2, "00000000"},
                      DriverWord{"data_5_stop_1", COM_DATA_5, "02000000"},
                      DriverWord{"data_7_mark_parity", COM_DATA_7 | COM_PARITY_MARK, "00000000"},
                      /* No flow-control request in CDC, none programmed by ch341. */
                      DriverWord{"cts_flow_rts_enable", COM_CTS_FLOW_ON, "00202000"},
                      DriverWord{"cts_flow_rts_handshake", COM_CTS_FLOW_ON | COM_RTS_HANDSHAKE, "00202000"},
                      DriverWord{"cts_flow_rts_disable", COM_CTS_FLOW_ON | COM_RTS_DISABLE, "22222202"},
                      DriverWord{"cts_flow_rts_toggle", COM_CTS_FLOW_ON | COM_RTS_TOGGLE, "22222202"},
                      DriverWord{"rts_handshake_without_cts_flow", COM_RTS_HANDSHAKE, "22222202"},
                      DriverWord{"rts_toggle", COM_RTS_TOGGLE, "22222202"},
                      DriverWord{"rts_disable", COM_RTS_DISABLE, "00000000"},
                      DriverWord{"dtr_handshake", COM_DTR_HANDSHAKE, "22222202"},
                      DriverWord{"dtr_disable", COM_DTR_DISABLE, "00000000"},
                      /* Refused on every line, even without a wire. */
                      DriverWord{"dsr_flow_on", COM_DSR_FLOW_ON, "22222222"},
                      DriverWord{"dsr_flow_on_and_off", COM_DSR_FLOW_ON | COM_DSR_FLOW_OFF, "00000000"},
                      DriverWord{"xon_xoff", COM_XONXOFF_ON, "00000000"},
                      DriverWord{"cts_flow_and_xon_xoff", COM_CTS_FLOW_ON | COM_XONXOFF_ON, "00202000"},
                      DriverWord{"19200_7o2_dtr_off",
                                 COM_BAUD_19200 | COM_STOP_2 | COM_PARITY_ODD | COM_DATA_7 | COM_DTR_DISABLE,
                                 "00000000"}),
    [](const ::testing::TestParamInfo<DriverWord> &info) { return info.param.what; });

TEST(SerialDriverNamed, UnlistedNamesAreTheUnknownKind)
{
    EXPECT_EQ(win32layer::SERIAL_CH341, win32layer::SerialDriverNamed("ch341-uart").kind);
    EXPECT_EQ(win32layer::SERIAL_UNKNOWN, win32layer::SerialDriverNamed("mos7840").kind);
    EXPECT_EQ(win32layer::SERIAL_UNKNOWN, win32layer::SerialDriverNamed("").kind);
}

}  // namespace
