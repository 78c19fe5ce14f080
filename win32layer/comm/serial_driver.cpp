#include "serial_driver.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace win32layer {

/* What Linux 6.1's drivers program of a line, one entry per kind. Every
   serial kind leaves XON/XOFF to the line discipline, which runs it in
   software, and none has DSR output flow, DTR handshake or RTS toggle
   (SerialDriverRuns). Parity: all five on every listed driver. */
static const SerialDriver DRIVERS[] = {
    /* A port naming a UART type (8250 family). Rate: the clock over a
       whole divisor. CSTOPB sets LCR bit 2, which the 16550 sends as 1.5
       stop bits at 5 data bits. CRTSCTS: serial core stops the output on
       CTS and drops RTS when it throttles the input. */
    {SERIAL_UART_16550, nullptr, DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_UART, true, true},
    /* Writes back only rates above its clock (as 9600); the rates below
       its slowest wrap in the divisor unsaid. baud_base is 24 MHz but on
       the first SIO chips; the high-speed chips make the rates from 1200
       up of a faster clock, finer still, so that the standard rates fare
       no worse than judged. Keeps 5 data bits in termios while the chip
       sends 8; puts 6 back to the old size. SET_DATA has a 1.5 code the
       driver never sends: CSTOPB is 2. CRTSCTS sets the chip's RTS/CTS
       handshake. */
    {SERIAL_FTDI_SIO, "ftdi_sio", DRIVER_RATE_FTDI_DIVISOR, 7, DRIVER_STOPS_TWO, true, true},
    /* The device decides the rate and tells nothing back. SET_LINE_CODING
       gets bCharFormat 0 or 2, never 1 (1.5). The protocol has no
       flow-control request: CRTSCTS stays in termios and nothing runs it. */
    {SERIAL_CDC_ACM, "cdc_acm", DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_TWO, false, true},
    /* Writes the rate it really runs back (300 is its slowest). SET_LINE_CTL
       gets the stop code for 2, never that for 1.5. CRTSCTS sets CTS
       handshake and RTS flow control in SET_FLOW. */
    {SERIAL_CP210X, "cp210x", DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_TWO, true, true},
    /* Its port's driver is named apart from the module. Puts the old
       settings back into termios for a rate outside its range; inside,
       rounds to its nearest divisor unsaid. Its LCR has a two-stop-bits
       flag and no 1.5. No hardware flow control is programmed. */
    {SERIAL_CH341, "ch341-uart", DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_TWO, false, true},
    /* Writes the rate it really runs back. Sends the 1.5 code for CSTOPB
       at 5 data bits, like a UART. CRTSCTS sets the chip's RTS/CTS flow. */
    {SERIAL_PL2303, "pl2303", DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_UART, true, true},
    /* No wire: the program at the other end gets the bytes, whatever the
       rate, flow or modem-line modes say. Stop bits as a UART's, so that
       the record reads back as it was set. */
    {SERIAL_PSEUDO_TERMINAL, nullptr, DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_UART, true, false},
    /* Judged by what termios reads back: a driver that drops CRTSCTS or a
       framing it lacks is caught, one that keeps them unsaid is not. What
       CSTOPB makes at 5 data bits differs between chips. */
    {SERIAL_UNKNOWN, nullptr, DRIVER_RATE_READ_BACK, 5, DRIVER_STOPS_UNSURE_AT_5, true, true},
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

const SerialDriver &SerialDriverNamed(const char *name)
{
    for (const SerialDriver &driver : DRIVERS)
        if (driver.name != nullptr && strcmp(driver.name, name) == 0)
            return driver;
    return SerialDriverOfKind(SERIAL_UNKNOWN);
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
    if (dcb.fOutxDsrFlow || dcb.ByteSize < driver.fewestDataBits || !StopBitsRun(driver.stops, dcb))
        return false;
    if (!driver.wire)
        return true;
    /* termios has no DTR flow control. */
    return (!dcb.fOutxCtsFlow || driver.ctsFlow) && dcb.fDtrControl != DTR_CONTROL_HANDSHAKE &&
           RtsRuns(driver, dcb);
}

}  // namespace win32layer
