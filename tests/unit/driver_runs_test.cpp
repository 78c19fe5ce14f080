/* What each kind of driver runs of a settings word: the word goes through
   the library onto the fake device, and the record it sets is judged by
   the layer's driver table, as SetCommState judges it. */
#include <linux/serial.h>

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

/* How a device is told to be of a kind: what TIOCGSERIAL says of its
   UART, and its driver's name in sysfs. */
struct FoundDriver {
    int uartType;
    const char *name;
    SerialKind kind;
};

TEST(SerialDriverFor, FindsTheKindByUartTypeAndName)
{
    const FoundDriver cases[] = {
        {win32layer::UART_TYPE_NO_ANSWER, nullptr, win32layer::SERIAL_PSEUDO_TERMINAL},
        {PORT_16550A, nullptr, win32layer::SERIAL_UART_16550},
        {PORT_16550A, "serial8250", win32layer::SERIAL_UART_16550},
        {PORT_8250, nullptr, win32layer::SERIAL_UART_16550},
        /* A USB adapter's name does not take a device naming a UART type. */
        {PORT_16550A, "ftdi_sio", win32layer::SERIAL_UART_16550},
        {PORT_UNKNOWN, "ftdi_sio", win32layer::SERIAL_FTDI_SIO},
        {PORT_UNKNOWN, "cdc_acm", win32layer::SERIAL_CDC_ACM},
        {PORT_UNKNOWN, "cp210x", win32layer::SERIAL_CP210X},
        /* The port's driver, not the module, which is named ch341. */
        {PORT_UNKNOWN, "ch341-uart", win32layer::SERIAL_CH341},
        {PORT_UNKNOWN, "ch341", win32layer::SERIAL_UNKNOWN},
        {PORT_UNKNOWN, "pl2303", win32layer::SERIAL_PL2303},
        {PORT_UNKNOWN, "mos7840", win32layer::SERIAL_UNKNOWN},
        {PORT_UNKNOWN, "", win32layer::SERIAL_UNKNOWN},
        {PORT_UNKNOWN, nullptr, win32layer::SERIAL_UNKNOWN},
    };
    for (const FoundDriver &c : cases)
        EXPECT_EQ(c.kind, win32layer::SerialDriverFor(c.uartType, c.name).kind)
            << "type " << c.uartType << ", name " << (c.name ? c.name : "none");
}

}  // namespace
