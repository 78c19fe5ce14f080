/* Rates and framing on a port whose driver is a UART's or a USB
   adapter's. A UART makes only its clock divided by a whole number, an
   FTDI chip its clock divided by whole eighths; a driver asked for more
   keeps the old rate, wraps its divisor, or drops what it cannot do, and
   says nothing. The layer must answer failure then and leave the line as
   it was. A pty poses as the driver (layer_calls.h); unposed, it takes
   every rate. */
#include <linux/serial.h>

#include "layer_calls.h"
#include "pty_fixture.h"

namespace {

/* A 16550 on the PC's 1.8432 MHz clock: 115200 at divisor 1. */
constexpr UartDriver k16550 = {PORT_16550A, 115200, 0, 0, 115200, nullptr};
/* A driver that does not tell its clock (as USB adapters often do) and
   keeps the old rate above its maximum. */
constexpr UartDriver kUntoldClock = {PORT_UNKNOWN, 0, 0, 0, 115200, nullptr};
/* USB CDC-ACM before Linux 5.13: the current rate in baud_base. */
constexpr UartDriver kRateAsBase = {PORT_UNKNOWN, 9600, 0, 0, 0, nullptr};
/* An FT232B behind ftdi_sio: baud_base 24 MHz, eight times the chip's
   3 MHz at divisor 1, the divisor 14 bits and eighths, so nothing below
   3 MHz / 16383.875 = 183.1 baud. */
constexpr UartDriver kFtdi = {PORT_UNKNOWN, 24000000, 0, 0, 0, "ftdi_sio"};
/* USB adapters' drivers that tell no clock, known by name. */
constexpr UartDriver kCdcAcm = {PORT_UNKNOWN, 0, 0, 0, 0, "cdc_acm"};
constexpr UartDriver kCh341 = {PORT_UNKNOWN, 0, 0, 0, 0, "ch341-uart"};
/* Writes back what it runs, but only after sending the chip its slowest,
   300, for anything slower. */
constexpr UartDriver kCp210x = {PORT_UNKNOWN, 0, 0, 0, 0, "cp210x"};
/* The same base from a driver the layer knows nothing of: not a clock. */
constexpr UartDriver kUnknownDriver = {PORT_UNKNOWN, 24000000, 0, 0, 0, "some_usb_serial"};
/* setserial's spd_cust: 38400 means the clock divided by 5, 23040. */
constexpr UartDriver kCustomDivisor = {PORT_16550A, 115200, ASYNC_SPD_CUST, 5, 115200, nullptr};

struct UartWord {
    const char *what;
    UartDriver driver;
    unsigned word;
    int result;
    unsigned speed; /* the line's rate after success */
    int lineWrites; /* 0: refused before the line was touched */
};

class UartRateTest : public OpenPortTest, public ::testing::WithParamInterface<UartWord> {};

TEST_P(UartRateTest, TakesOnlyWhatTheDriverRuns)
{
    const UartWord &w = GetParam();
    PosedUart uart(w.driver);
    LineView before = ReadLine(pty.master());
    LayerCalls calls;
    EXPECT_EQ(w.result, ComSetState(kPort, w.word));
    EXPECT_EQ(w.lineWrites, calls.lineWrites());
    LineView after = ReadLine(pty.master());
    if (w.result == COM_OK) {
        EXPECT_EQ(w.speed, after.speed);
    } else {
        EXPECT_EQ(before, after);
        EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, UartRateTest,
    ::testing::Values(
        UartWord{"uart_110", k16550, 1, COM_OK, 110, 1},
        UartWord{"uart_56000_runs_at_57600_within_3_percent", k16550, 11, COM_OK, 56000, 1},
        UartWord{"uart_115200", k16550, 13, COM_OK, 115200, 1},
        UartWord{"uart_128000_no_divisor_within_3_percent", k16550, 14, COM_ERR_DEVICE, 0, 0},
        UartWord{"uart_256000_with_two_stop_bits", k16550, 15 | (3u << 4), COM_ERR_DEVICE, 0, 0},
        UartWord{"untold_clock_115200", kUntoldClock, 13, COM_OK, 115200, 1},
        UartWord{"untold_clock_128000_driver_keeps_old_rate", kUntoldClock, 14 | (3u << 4), COM_ERR_DEVICE, 0,
                 2},
        UartWord{"no_uart_rate_as_base_115200", kRateAsBase, 13, COM_OK, 115200, 1},
        UartWord{"spd_cust_38400_runs_at_23040", kCustomDivisor, 10, COM_ERR_DEVICE, 0, 0},
        UartWord{"spd_cust_19200", kCustomDivisor, 9, COM_OK, 19200, 1},
        UartWord{"ftdi_110_below_its_slowest_rate", kFtdi, 1, COM_ERR_DEVICE, 0, 0},
        UartWord{"ftdi_300", kFtdi, 2, COM_OK, 300, 1},
        UartWord{"ftdi_256000_runs_at_255319", kFtdi, 15, COM_OK, 256000, 1},
        UartWord{"ftdi_5_data_bits_sent_as_8", kFtdi, 2u << 12, COM_ERR_DEVICE, 0, 0},
        UartWord{"ftdi_6_data_bits", kFtdi, 3u << 12, COM_ERR_DEVICE, 0, 0},
        UartWord{"cp210x_110_below_its_slowest_rate", kCp210x, 1, COM_ERR_DEVICE, 0, 0},
        UartWord{"cp210x_300", kCp210x, 2, COM_OK, 300, 1},
        UartWord{"unknown_driver_110_as_read_back", kUnknownDriver, 1, COM_OK, 110, 1},
        /* Found by name: a pty cannot hold 5 data bits, so only refusals show. */
        UartWord{"cdc_acm_cts_flow_unprogrammed", kCdcAcm, COM_CTS_FLOW_ON, COM_ERR_DEVICE, 0, 0},
        UartWord{"ch341_no_1_5_stop_bits", kCh341, COM_STOP_1_5 | COM_DATA_5, COM_ERR_DEVICE, 0, 0},
        /* A pty drops parity like a driver without it. */
        UartWord{"driver_drops_even_parity", k16550, 3u << 8, COM_ERR_DEVICE, 0, 2}),
    [](const ::testing::TestParamInfo<UartWord> &info) { return info.param.what; });

}  // namespace
