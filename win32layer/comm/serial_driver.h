/* The kernel driver behind a serial device, and what each kind of driver
   really programs of a DCB: the one place that knows what a line runs
   where termios does not say it. */
#ifndef WIN32LAYER_COMM_SERIAL_DRIVER_H
#define WIN32LAYER_COMM_SERIAL_DRIVER_H

#include <stddef.h>
#include <windows.h>

namespace win32layer {

enum SerialKind {
    SERIAL_UART_16550,
    SERIAL_FTDI_SIO,
    SERIAL_CDC_ACM,
    SERIAL_CP210X,
    SERIAL_CH341,
    SERIAL_PL2303,
    SERIAL_PSEUDO_TERMINAL,
    SERIAL_UNKNOWN,
};

/* How a driver turns the rate asked for into the rate its chip runs. */
enum DriverRate {
    /* What the driver runs is what termios reads back: it writes the rate
       it really runs back, or nothing better is known. */
    DRIVER_RATE_READ_BACK,
    /* An FTDI chip's divisor: baud_base / n, n counted in eighths from 8
       to 8 * 16383 + 7 (14 bits and three of eighths). For a rate slower
       than the largest divisor makes, the driver's divisor wraps, and
       termios still says the rate asked. */
    DRIVER_RATE_FTDI_DIVISOR,
};

/* What termios's one stop-bits flag (CSTOPB) makes the chip send. Above
   5 data bits it is 2 everywhere; at 5 the drivers differ. */
enum DriverStops {
    DRIVER_STOPS_UART,        /* 1.5 at 5 data bits, as a 16550's LCR does */
    DRIVER_STOPS_TWO,         /* 2 at every size: 1.5 never runs */
    DRIVER_STOPS_UNSURE_AT_5, /* 2 above 5 data bits; unknown at 5 */
};

struct SerialDriver {
    SerialKind kind;
    const char *name; /* as in sysfs (the tty's device/driver link); nullptr
                         for the kinds told apart otherwise */
    DriverRate rate;
    BYTE fewestDataBits; /* fewer are framed as something else */
    DriverStops stops;
    /* CRTSCTS is programmed: CTS stops the output and RTS drops while the
       input is full, the two tied together. */
    bool ctsFlow;
    /* false for a pseudo-terminal: nothing is framed and there are no
       modem lines, so rate, framing and modes are the caller's affair. */
    bool wire;
};

/* The name of fd's driver from sysfs into name; false when fd is no
   character device or sysfs does not name one. */
bool SerialDriverName(int fd, char *name, size_t size);

/* The entry of the driver called name; the unknown kind's when none is
   listed. */
const SerialDriver &SerialDriverNamed(const char *name);

/* The entry of a kind. */
const SerialDriver &SerialDriverOfKind(SerialKind kind);

/* Whether the driver runs the framing, flow and modem-line modes of dcb
   as asked (the rate is judged against its clock elsewhere). */
bool SerialDriverRuns(const SerialDriver &driver, const DCB &dcb);

}  // namespace win32layer

#endif
