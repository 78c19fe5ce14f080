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
    SERIAL_PL011,
    SERIAL_MINI_UART,
    SERIAL_FTDI_SIO,
    SERIAL_CDC_ACM,
    SERIAL_CP210X,
    SERIAL_CH341,
    SERIAL_PL2303,
    SERIAL_PSEUDO_TERMINAL,
    SERIAL_UNKNOWN,
};

/* How a driver's devices are told apart: what TIOCGSERIAL says of the
   UART, a type (PORT_* of <linux/serial.h>) where it names one with a
   clock, PORT_UNKNOWN where it names none or no clock, or these. */
enum {
    UART_TYPE_NO_ANSWER = -1, /* TIOCGSERIAL unanswered: no serial driver */
    UART_TYPE_ANY = -2,       /* an entry's: any type that no entry names */
};

/* How a driver's rate is judged. */
enum DriverRate {
    /* What termios reads back runs: the driver writes back the rate it
       really runs, or nothing better is known. */
    DRIVER_RATE_READ_BACK,
    /* TIOCGSERIAL's baud_base divided by a whole divisor from
       divisorLeast to divisorMost: for a rate no divisor makes, the
       driver keeps the old rate or wraps its divisor, and termios still
       says the rate asked. As read back where baud_base is 0. */
    DRIVER_RATE_DIVIDED,
};

/* What a driver makes of the rate asked for. */
struct DriverRates {
    DriverRate judged;
    DWORD divisorLeast, divisorMost; /* DRIVER_RATE_DIVIDED's divisors */
    DWORD slowest;                   /* slower rates never run; 0: none known */
    /* The bits of fraction the divisor has, which count it in steps of
       1 / 2^fractionBits (divisorLeast and divisorMost count steps too);
       0 for a whole divisor. */
    BYTE fractionBits;
};

/* What termios's one stop-bits flag (CSTOPB) makes the chip send. Above
   5 data bits it is 2 everywhere; at 5 the drivers differ. */
enum DriverStops {
    DRIVER_STOPS_UART,        /* 1.5 at 5 data bits, as a 16550's LCR does */
    DRIVER_STOPS_TWO,         /* 2 at every size: 1.5 never runs */
    DRIVER_STOPS_UNSURE_AT_5, /* 2 above 5 data bits; unknown at 5 */
    DRIVER_STOPS_ONE,         /* the driver clears CSTOPB: 1 at every size */
};

/* Which bytes received with a parity or framing error the driver marks
   for the kernel (TTY_PARITY, TTY_FRAME), so that PARMRK marks them and
   ReadFile puts the error character in their place. A byte the driver does
   not mark reaches the reader as it came; parity is checked all the same. */
enum DriverErrorMarks {
    DRIVER_MARKS_EACH_BYTE, /* the byte that came with the error */
    /* every byte of the USB transfer the chip's error report goes with,
       clean ones beside it too */
    DRIVER_MARKS_TRANSFER,
    DRIVER_MARKS_NONE,
    DRIVER_MARKS_UNKNOWN,
};

/* One driver's entry in the table (serial_driver.cpp). */
struct SerialDriver {
    SerialKind kind;
    /* Its devices: the UART type they name, and the driver's name in
       sysfs (the tty's device/driver link), nullptr for any name. */
    int uartType;
    const char *name;
    DriverRates rates;
    BYTE fewestDataBits; /* fewer are framed as something else */
    DriverStops stops;
    bool parity; /* false: the driver clears PARENB, and no parity runs */
    /* CRTSCTS is programmed: CTS stops the output and RTS drops while the
       input is full, the two tied together. */
    bool ctsFlow;
    /* false for a pseudo-terminal: nothing is framed and there are no
       modem lines, so rate, framing and modes are the caller's affair. */
    bool wire;
    DriverErrorMarks errorMarks;
};

/* The name of fd's driver from sysfs into name; false when fd is no
   character device or sysfs does not name one. */
bool SerialDriverName(int fd, char *name, size_t size);

/* The entry for a device naming uartType and a driver called name
   (nullptr: sysfs names none). An entry naming the type fits closer than
   one taking any type, and one naming the driver closer than one taking
   any name; the unknown kind's answers where nothing else fits. */
const SerialDriver &SerialDriverFor(int uartType, const char *name);

/* The entry of a kind. */
const SerialDriver &SerialDriverOfKind(SerialKind kind);

/* Whether the driver runs the framing, flow and modem-line modes of dcb
   as asked (the rate is judged against its clock in line_rate.h). */
bool SerialDriverRuns(const SerialDriver &driver, const DCB &dcb);

}  // namespace win32layer

#endif
