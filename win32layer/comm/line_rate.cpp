#include "line_rate.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace win32layer {

/* Largest divisor a 16550 holds (16-bit latch). */
static const DWORD LINE_DIVISOR_MAX = 0xFFFF;

static DWORD AliasOf38400(const serial_struct &info)
{
    switch (info.flags & ASYNC_SPD_MASK) {
    case ASYNC_SPD_HI: return 57600;
    case ASYNC_SPD_VHI: return 115200;
    case ASYNC_SPD_SHI: return 230400;
    case ASYNC_SPD_WARP: return 460800;
    case ASYNC_SPD_CUST:
        if (info.custom_divisor > 0 && info.baud_base > 0)
            return (DWORD)(info.baud_base / info.custom_divisor);
        return 38400;
    default: return 38400;
    }
}

LineClock LineClockOf(int fd)
{
    LineClock clock = {};
    serial_struct info = {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0)
        return clock;
    clock.serial = true;
    /* Only a UART's driver names its type, and only there is the base a
       clock: USB CDC-ACM used to report the current rate in baud_base. */
    if (info.type != PORT_UNKNOWN && info.baud_base > 0)
        clock.baseRate = (DWORD)info.baud_base;
    clock.rateOf38400 = AliasOf38400(info);
    return clock;
}

DWORD LineClockRate(const LineClock &clock, DWORD rate)
{
    if (rate == 38400 && clock.rateOf38400 != 38400)
        return clock.rateOf38400;
    if (clock.baseRate == 0)
        return rate;
    /* Above the base rate the driver finds no divisor and keeps the
       line's old rate. */
    if (rate == 0 || rate > clock.baseRate)
        return 0;
    DWORD divisor = (clock.baseRate + rate / 2) / rate;
    if (divisor > LINE_DIVISOR_MAX)
        return 0;
    return clock.baseRate / divisor;
}

bool LineRateClose(DWORD asked, DWORD run)
{
    DWORD off = asked > run ? asked - run : run - asked;
    return (unsigned long long)off * 1000 <= (unsigned long long)asked * LINE_RATE_TOLERANCE_PERMILLE;
}

}  // namespace win32layer
