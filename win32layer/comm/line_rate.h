/* The rate a serial device really runs, which its driver may not say:
   a UART makes only its clock divided by a whole number, and a driver
   asked for a rate it cannot make may keep the old one. */
#ifndef WIN32LAYER_COMM_LINE_RATE_H
#define WIN32LAYER_COMM_LINE_RATE_H

#include <windows.h>

namespace win32layer {

/* How far the rate run may lie from the rate asked for, in thousandths.
   Against an exact far end, 3 % keeps the last sample of the longest
   frame (12 bits) within 0.35 bit of the bit's centre. It lets 56000 run
   at 57600, which is what a PC UART's 1.8432 MHz clock makes of it. */
enum { LINE_RATE_TOLERANCE_PERMILLE = 30 };

/* What the device's driver tells of its rate generator. */
struct LineClock {
    bool serial;       /* a serial driver answers; false for pseudo-terminals */
    DWORD baseRate;    /* the rate at divisor 1; 0 when not told or not a UART */
    DWORD rateOf38400; /* what 38400 really gives (setserial spd_*), or 38400 */
};

/* The device's clock; serial false when it has no serial driver. */
LineClock LineClockOf(int fd);

/* The rate the device runs when its driver is set to rate: the nearest
   whole divisor of the base rate; 0 when no divisor gives it. rate
   itself when the clock is not told. */
DWORD LineClockRate(const LineClock &clock, DWORD rate);

/* Whether a line running at run carries what was asked for at asked. */
bool LineRateClose(DWORD asked, DWORD run);

}  // namespace win32layer

#endif
