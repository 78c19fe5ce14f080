#include "serial_driver.h"

#include <limits.h>
#include <linux/serial.h>
#include <linux/serial_core.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace win32layer {

/* The rates of drivers that write back the rate they really run, or of
   which nothing better is known. */
static constexpr DriverRates READ_BACK = {DRIVER_RATE_READ_BACK, 0, 0, 0, 0};
/* A 16550: baud_base, the clock over 16, over a whole divisor of its
   16-bit latch. */
static constexpr DriverRates UART_LATCH = {DRIVER_RATE_DIVIDED, 1, 0xFFFF, 0, 0};
/* An FTDI chip: baud_base is 24 MHz but on the first SIO chips, eight
   times the chip's rate at divisor 1, so the divisor counts eighths: 1 to
   16383 and 7/8. The high-speed chips make the rates from 1200 up of a
   faster clock, finer still, so that the standard rates fare no worse
   than judged. The driver writes back only rates above its clock (as
   9600); the rates below its slowest wrap in the divisor unsaid. */
static constexpr DriverRates FTDI_EIGHTHS = {DRIVER_RATE_DIVIDED, 8, 8 * 16383 + 7, 0, 0};
/* A CP210x: the driver writes back the rate it really runs, but below
   300, its slowest, it sends the chip 300 first. */
static constexpr DriverRates CP210X_FROM_300 = {DRIVER_RATE_READ_BACK, 0, 0, 300, 0};
/* A PL011: baud_base is UARTCLK / 16, and the driver writes the divisor
   UARTCLK * 4 / rate rounded, in 64ths: its whole part to the 16-bit
   IBRD, 1 to 65535, its 6-bit fraction to FBRD, which must be 0 when
   IBRD is 65535. */
static constexpr DriverRates PL011_FRACTIONAL = {DRIVER_RATE_DIVIDED, 64, 0xFFFF * 64, 0, 6};

/* What Linux 6.1's drivers program of a line, one entry per kind. Every
   serial kind leaves XON/XOFF to the line discipline, which runs it in
   software, and none has DSR output flow, DTR handshake or RTS toggle
   (SerialDriverRuns). Parity: all five wherever it runs at all. In
   SerialKind's order. */
static const SerialDriver DRIVERS[] = {
    /* kind, its devices' UART type and driver name, rates, fewest data
       bits, what CSTOPB sends, parity, CTS flow, a wire, the bytes with an
       error it marks */

    /* A port naming a UART type (8250 family, and any type no entry
       names). CSTOPB sets LCR bit 2, which the 16550 sends as 1.5 stop
       bits at 5 data bits. CRTSCTS: serial core stops the output on CTS
       and drops RTS when it throttles the input. Reads the line status
       with each byte and marks its parity or framing error (INPCK). */
    {SERIAL_UART_16550, UART_TYPE_ANY, nullptr, UART_LATCH, 5, DRIVER_STOPS_UART, true, true, true,
     DRIVER_MARKS_EACH_BYTE},
    /* An ARM PL011, as a Raspberry Pi's ttyAMA0 (amba-pl011): its UART
       type is PORT_AMBA, which the other AMBA UARTs name too. UARTLCR_H
       frames 5 to 8 data bits; CSTOPB sets STP2, two stop bits at every
       size, so 1.5 never runs; CMSPAR sets SPS, mark and space parity.
       CRTSCTS sets CTSEn and RTSEn, the UART's own flow control. Each
       byte comes out of the data register with its own parity, framing
       and break bits, which mark it (INPCK). */
    {SERIAL_PL011, PORT_AMBA, "uart-pl011", PL011_FRACTIONAL, 5, DRIVER_STOPS_TWO, true, true, true,
     DRIVER_MARKS_EACH_BYTE},
    /* A Raspberry Pi's mini UART, the Pi's ttyS0 (8250_bcm2835aux): an
       8250 port naming PORT_16550, whose UART_CAP_MINI makes the 8250
       core turn CS5 and CS6 into CS7 and clear CSTOPB, PARENB, PARODD
       and CMSPAR. Its rate: the VPU clock over 8 and a 16-bit divisor;
       the driver doubles the clock for the core's 16, so that baud_base
       is the VPU clock over 8. The core sees CTS change only through the
       modem status register's delta bits, which the mini UART lacks, and
       the driver leaves the UART's own flow control off: CRTSCTS stays
       in termios and nothing runs it. The core reads the line status with
       each byte, but the mini UART's has no parity, framing or break bit
       (only data ready and overrun for the input): nothing is marked. */
    {SERIAL_MINI_UART, PORT_16550, "bcm2835-aux-uart", UART_LATCH, 7, DRIVER_STOPS_ONE, false, false, true,
     DRIVER_MARKS_NONE},
    /* Keeps 5 data bits in termios while the chip sends 8; puts 6 back to
       the old size. SET_DATA has a 1.5 code the driver never sends:
       CSTOPB is 2. CRTSCTS sets the chip's RTS/CTS handshake. The two
       status bytes heading each bulk IN packet mark every byte in it. */
    {SERIAL_FTDI_SIO, PORT_UNKNOWN, "ftdi_sio", FTDI_EIGHTHS, 7, DRIVER_STOPS_TWO, true, true, true,
     DRIVER_MARKS_TRANSFER},
    /* The device decides the rate and tells nothing back. SET_LINE_CODING
       gets bCharFormat 0 or 2, never 1 (1.5). The protocol has no
       flow-control request: CRTSCTS stays in termios and nothing runs it.
       SERIAL_STATE's parity and framing errors are only counted. */
    {SERIAL_CDC_ACM, PORT_UNKNOWN, "cdc_acm", READ_BACK, 5, DRIVER_STOPS_TWO, true, false, true,
     DRIVER_MARKS_NONE},
    /* SET_LINE_CTL gets the stop code for 2, never that for 1.5. CRTSCTS
       sets CTS handshake and RTS flow control in SET_FLOW. With INPCK,
       which parity sets, it has the chip embed each byte's line status in
       the bulk stream (some CP2102s cannot, and mark nothing). */
    {SERIAL_CP210X, PORT_UNKNOWN, "cp210x", CP210X_FROM_300, 5, DRIVER_STOPS_TWO, true, true, true,
     DRIVER_MARKS_EACH_BYTE},
    /* Its port's driver is named apart from the module. Puts the old
       settings back into termios for a rate outside its range; inside,
       rounds to its nearest divisor unsaid. Its LCR has a two-stop-bits
       flag and no 1.5. No hardware flow control is programmed. Reads
       only the modem lines from the chip. */
    {SERIAL_CH341, PORT_UNKNOWN, "ch341-uart", READ_BACK, 5, DRIVER_STOPS_TWO, true, false, true,
     DRIVER_MARKS_NONE},
    /* Writes the rate it really runs back. Sends the 1.5 code for CSTOPB
       at 5 data bits, like a UART. CRTSCTS sets the chip's RTS/CTS flow.
       The line status from the interrupt endpoint marks every byte of the
       next bulk transfer. */
    {SERIAL_PL2303, PORT_UNKNOWN, "pl2303", READ_BACK, 5, DRIVER_STOPS_UART, true, true, true,
     DRIVER_MARKS_TRANSFER},
    /* No serial driver, no wire: the program at the other end gets the
       bytes, whatever the rate, flow or modem-line modes say. Stop bits
       as a UART's, so that the record reads back as it was set. Nothing
       comes with an error. */
    {SERIAL_PSEUDO_TERMINAL, UART_TYPE_NO_ANSWER, nullptr, READ_BACK, 5, DRIVER_STOPS_UART, true, true, false,
     DRIVER_MARKS_NONE},
    /* Any other serial driver, judged by what termios reads back: one
       that drops CRTSCTS or a framing it lacks is caught, one that keeps
       them unsaid is not. Its baud_base is no clock: USB CDC-ACM used to
       report the current rate there. What CSTOPB makes at 5 data bits
       differs between chips, and so does what is marked. */
    {SERIAL_UNKNOWN, PORT_UNKNOWN, nullptr, READ_BACK, 5, DRIVER_STOPS_UNSURE_AT_5, true, true, true,
     DRIVER_MARKS_UNKNOWN},
};

bool SerialDriverName(int fd, char *name, size_t size)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    char path[64];
    snprintf(path, sizeof path, "/sys/dev/char/%u:%u/device/driver", major(status.st_rdev),
             minor(status.st_rdev));
    char target[PATH_MAX];
    ssize_t length = readlink(path, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char *last = strrchr(target, '/');
    last = last ? last + 1 : target;
    if (strlen(last) >= size)
        return false;
    strcpy(name, last);
    return true;
}

/* How closely driver fits a device naming uartType and a driver called
   name: -1 not at all; more for each of the two the entry names rather
   than takes any. */
static int Fit(const SerialDriver &driver, int uartType, const char *name)
{
    bool anyType = driver.uartType == UART_TYPE_ANY && uartType > PORT_UNKNOWN;
    if (driver.uartType != uartType && !anyType)
        return -1;
    if (driver.name != nullptr && (name == nullptr || strcmp(driver.name, name) != 0))
        return -1;
    return (anyType ? 0 : 2) + (driver.name != nullptr ? 1 : 0);
}

const SerialDriver &SerialDriverFor(int uartType, const char *name)
{
    const SerialDriver *best = &SerialDriverOfKind(SERIAL_UNKNOWN);
    int bestFit = -1;
    for (const SerialDriver &driver : DRIVERS) {
        int fit = Fit(driver, uartType, name);
        if (fit > bestFit) {
            best = &driver;
            bestFit = fit;
        }
    }
    return *best;
}

const SerialDriver &SerialDriverOfKind(SerialKind kind)
{
    for (const SerialDriver &driver : DRIVERS)
        if (driver.kind == kind)
            return driver;
    return DRIVERS[SERIAL_UNKNOWN];
}

static bool StopBitsRun(DriverStops stops, const DCB &dcb)
{
    if (dcb.StopBits == ONESTOPBIT)
        return true;
    if (stops == DRIVER_STOPS_ONE)
        return false;
    if (dcb.ByteSize != 5)
        return dcb.StopBits == TWOSTOPBITS;
    switch (stops) {
    case DRIVER_STOPS_UART: return dcb.StopBits == ONE5STOPBITS;
    case DRIVER_STOPS_TWO: return dcb.StopBits == TWOSTOPBITS;
    default: return false;
    }
}

/* Windows's RTS handshake is Linux's CRTSCTS input half, which comes only
   with CTS output flow; with CTS flow on, the line drives RTS itself, so
   that disable and toggle cannot hold. Enable with CTS flow holds RTS up
   but while the input is full, when the far end must stop anyway. */
static bool RtsRuns(const SerialDriver &driver, const DCB &dcb)
{
    switch (dcb.fRtsControl) {
    case RTS_CONTROL_ENABLE: return true;
    case RTS_CONTROL_HANDSHAKE: return dcb.fOutxCtsFlow && driver.ctsFlow;
    case RTS_CONTROL_DISABLE: return !dcb.fOutxCtsFlow;
    default: return false; /* toggle: nothing raises RTS around a send */
    }
}

bool SerialDriverRuns(const SerialDriver &driver, const DCB &dcb)
{
    /* Linux has no DSR output flow: a line ignoring DSR would send into a
       device that said stop. */
    if (dcb.fOutxDsrFlow || dcb.ByteSize < driver.fewestDataBits || !StopBitsRun(driver.stops, dcb) ||
        (!driver.parity && dcb.Parity != NOPARITY))
        return false;
    if (!driver.wire)
        return true;
    /* termios has no DTR flow control. */
    return (!dcb.fOutxCtsFlow || driver.ctsFlow) && dcb.fDtrControl != DTR_CONTROL_HANDSHAKE &&
           RtsRuns(driver, dcb);
}

}  // namespace win32layer
