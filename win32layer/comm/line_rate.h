/* The rate a serial device really runs, which its driver may not say: a
   rate generator makes only its clock divided by what its divisor holds,
   and a driver asked for what it cannot make may keep the old setting,
   make something else, or wrap. What each driver makes is in its entry
   of the driver table (serial_driver.h). */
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

/* A device's driver: its entry, and what TIOCGSERIAL tells of its clock. */
struct LineDriver {
    const SerialDriver *entry;
    DWORD baseRate;    /* baud_base; 0 when untold */
    DWORD rateOf38400; /* what 38400 really gives (setserial spd_*), or 38400 */
};

/* The device's driver; the pseudo-terminal's entry when no serial driver
   answers. */
LineDriver LineDriverOf(int fd);

/* The rate the device runs when its driver is set to rate: the base rate
   over the nearest divisor the entry allows; 0 when none gives it, or
   below the entry's slowest rate. rate itself where the entry judges by
   what termios reads back, or the clock is not told. */
DWORD LineDriverRate(const LineDriver &driver, DWORD rate);

/* Whether the driver runs what dcb asks: its rate within the tolerance,
   and its framing, flow and modem-line modes (serial_driver.h). */
bool LineDriverRuns(const LineDriver &driver, const DCB &dcb);

/* Whether a line running at run carries what was asked for at asked. */
bool LineRateClose(DWORD asked, DWORD run);

}  // namespace win32layer

#endif
