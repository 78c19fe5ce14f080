#include "line_rate.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace win32layer {

/* Largest divisor a 16550 holds (16-bit latch). */
static const DWORD UART_DIVISOR_MAX = 0xFFFF;
/* An FTDI chip's divisor in eighths: 1 to 16383 and 7/8. */
static const DWORD FTDI_EIGHTHS_MIN = 8;
static const DWORD FTDI_EIGHTHS_MAX = 8 * 16383 + 7;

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

/* What is known of a driver that names no UART type, by its name. */
static void AddKnownDriver(int fd, DWORD baseRate, LineDriver *driver)
{
    char name[64];
    const SerialDriver &known = SerialDriverNamed(SerialDriverName(fd, name, sizeof name) ? name : "");
    driver->runs = &known;
    if (known.rate == DRIVER_RATE_FTDI_DIVISOR && baseRate > 0) {
        driver->divisor = LINE_DIVISOR_FTDI;
        driver->baseRate = baseRate;
    }
}

LineDriver LineDriverOf(int fd)
{
    LineDriver driver = {};
    driver.rateOf38400 = 38400;
    driver.runs = &SerialDriverOfKind(SERIAL_PSEUDO_TERMINAL);
    serial_struct info = {};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0)
        return driver;
    driver.serial = true;
    driver.rateOf38400 = AliasOf38400(info);
    /* A UART's driver names its type, and there the base is a clock. Of
       the others only known drivers' bases are: USB CDC-ACM used to
       report the current rate in baud_base. */
    if (info.type != PORT_UNKNOWN && info.baud_base > 0) {
        driver.divisor = LINE_DIVISOR_UART;
        driver.baseRate = (DWORD)info.baud_base;
        driver.runs = &SerialDriverOfKind(SERIAL_UART_16550);
    } else {
        AddKnownDriver(fd, info.baud_base > 0 ? (DWORD)info.baud_base : 0, &driver);
    }
    return driver;
}

/* The base rate divided by its nearest divisor for rate, which must lie
   between least and most; 0 outside. */
static DWORD DividedRate(DWORD baseRate, DWORD rate, DWORD least, DWORD most)
{
    DWORD divisor = (DWORD)(((unsigned long long)baseRate + rate / 2) / rate);
    if (divisor < least || divisor > most)
        return 0;
    return baseRate / divisor;
}

DWORD LineDriverRate(const LineDriver &driver, DWORD rate)
{
    if (rate == 38400 && driver.rateOf38400 != 38400)
        return driver.rateOf38400;
    if (rate == 0)
        return 0;
    switch (driver.divisor) {
    case LINE_DIVISOR_UART:
        /* Above the base rate the driver finds no divisor and keeps the
           line's old rate. */
        if (rate > driver.baseRate)
            return 0;
        return DividedRate(driver.baseRate, rate, 1, UART_DIVISOR_MAX);
    case LINE_DIVISOR_FTDI:
        /* baud_base is eight times the chip's rate at divisor 1, so its
           quotient counts the divisor in eighths. */
        return DividedRate(driver.baseRate, rate, FTDI_EIGHTHS_MIN, FTDI_EIGHTHS_MAX);
    default: return rate;
    }
}

bool LineDriverRuns(const LineDriver &driver, const DCB &dcb)
{
    return SerialDriverRuns(*driver.runs, dcb) &&
           LineRateClose(dcb.BaudRate, LineDriverRate(driver, dcb.BaudRate));
}

bool LineRateClose(DWORD asked, DWORD run)
{
    DWORD off = asked > run ? asked - run : run - asked;
    return (unsigned long long)off * 1000 <= (unsigned long long)asked * LINE_RATE_TOLERANCE_PERMILLE;
}

}  // namespace win32layer
