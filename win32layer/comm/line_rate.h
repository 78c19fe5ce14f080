/* The rate and framing a serial device really runs, which its driver may
   not say: a UART makes only its clock divided by a whole number, an FTDI
   chip its clock divided by whole eighths, and a driver asked for what it
   cannot make may keep the old setting, make something else, or wrap. */
#ifndef WIN32LAYER_COMM_LINE_RATE_H
#define WIN32LAYER_COMM_LINE_RATE_H

#include <windows.h>

#include "serial_driver.h"

namespace win32layer {

/* How far the rate run may lie from the rate asked for, in thousandths.
   Against an exact far end, 3 % keeps the last sample of the longest
   frame (12 bits) within 0.35 bit of the bit's centre. It lets 56000 run
   at 57600, which is what a PC UART's 1.8432 MHz clock makes of it. */
enum { LINE_RATE_TOLERANCE_PERMILLE = 30 };

/* How the device's rate generator divides its clock. */
enum LineDivisor {
    LINE_DIVISOR_UNTOLD, /* no clock told: the rate asked for is run */
    LINE_DIVISOR_UART,   /* baseRate / n, n whole, 16 bits */
    LINE_DIVISOR_FTDI,   /* baseRate / n, n in eighths (serial_driver.h) */
};

/* What the device's driver tells, or is known to do, of its rate
   generator and framing. */
struct LineDriver {
    bool serial; /* a serial driver answers; false for pseudo-terminals */
    LineDivisor divisor;
    DWORD baseRate;           /* the clock divided by the divisor */
    DWORD rateOf38400;        /* what 38400 really gives (setserial spd_*), or 38400 */
    const SerialDriver *runs; /* what it programs of framing, flow and modes */
};

/* The device's driver; serial false when it has no serial driver. */
LineDriver LineDriverOf(int fd);

/* The rate the device runs when its driver is set to rate: the nearest
   divisor of the base rate; 0 when no divisor gives it. rate itself when
   the clock is not told. */
DWORD LineDriverRate(const LineDriver &driver, DWORD rate);

/* Whether the driver runs what dcb asks: its rate within the tolerance,
   and its framing, flow and modem-line modes (serial_driver.h). */
bool LineDriverRuns(const LineDriver &driver, const DCB &dcb);

/* Whether a line running at run carries what was asked for at asked. */
bool LineRateClose(DWORD asked, DWORD run);

}  // namespace win32layer

#endif
