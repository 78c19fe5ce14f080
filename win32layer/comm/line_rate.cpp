/*
 * Works out the rate a serial device really runs from what TIOCGSERIAL reports (clock, divisor
 * range, the 38400 alias) and the driver's table entry. LineDriverRuns and SetCommState then judge
 * it against the rate asked.
 */
#include "line_rate.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace win32layer {

// With ASYNC_SPD_CUST the rate is baud_base over custom_divisor, e.g. 115200 / 12 = 9600; a zero
// divisor or base leaves plain 38400.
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

LineDriver LineDriverOf(int fd)
{
    LineDriver driver = {};
    driver.rateOf38400 = 38400;
    serial_struct info = {};
    // No serial driver answers here, so the no-answer entry is taken and baseRate stays 0.
    if (ioctl(fd, TIOCGSERIAL, &info) != 0) {
        driver.entry = &SerialDriverFor(UART_TYPE_NO_ANSWER, nullptr);
        return driver;
    }
    driver.baseRate = info.baud_base > 0 ? (DWORD)info.baud_base : 0;
    driver.rateOf38400 = AliasOf38400(info);
    /* A UART's driver names its type, and there the base is a clock. */
    int uartType = info.type != PORT_UNKNOWN && driver.baseRate > 0 ? info.type : PORT_UNKNOWN;
    char name[64];
    driver.entry = &SerialDriverFor(uartType, SerialDriverName(fd, name, sizeof name) ? name : nullptr);
    return driver;
}

DWORD LineDriverRate(const LineDriver &driver, DWORD rate)
{
    if (rate == 38400 && driver.rateOf38400 != 38400)
        return driver.rateOf38400;
    const DriverRates &rates = driver.entry->rates;
    if (rate == 0 || rate < rates.slowest)
        return 0;
    if (rates.judged == DRIVER_RATE_READ_BACK || driver.baseRate == 0)
        return rate;
    /* Above the base rate the driver finds no divisor and keeps the
       line's old rate. */
    if (rate > driver.baseRate)
        return 0;
    // The nearest divisor: base 115200 and rate 56000 give (115200 + 28000) / 56000 = 2, so the
    // line runs 57600.
    DWORD divisor = (DWORD)(((unsigned long long)driver.baseRate + rate / 2) / rate);
    if (divisor < rates.divisorLeast || divisor > rates.divisorMost)
        return 0;
    return driver.baseRate / divisor;
}

bool LineDriverRuns(const LineDriver &driver, const DCB &dcb)
{
    return SerialDriverRuns(*driver.entry, dcb) &&
           LineRateClose(dcb.BaudRate, LineDriverRate(driver, dcb.BaudRate));
}

bool LineRateClose(DWORD asked, DWORD run)
{
    DWORD off = asked > run ? asked - run : run - asked;
    // In 64 bits, so large rates cannot overflow. Asked 56000 and run 57600: 1600 × 1000 =
    // 1,600,000 is within 56000 × 30 = 1,680,000.
    return (unsigned long long)off * 1000 <= (unsigned long long)asked * LINE_RATE_TOLERANCE_PERMILLE;
}

}  // namespace win32layer
