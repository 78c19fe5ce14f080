/* The kernel driver behind a serial device, and what the USB adapters'
   drivers are known to program where termios does not say it. */
#ifndef WIN32LAYER_COMM_SERIAL_DRIVER_H
#define WIN32LAYER_COMM_SERIAL_DRIVER_H

#include <stddef.h>
#include <windows.h>

namespace win32layer {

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

struct SerialDriver {
    const char *name; /* as in sysfs: the tty's device/driver link */
    DriverRate rate;
    BYTE fewestDataBits; /* fewer are framed as something else */
};

/* The name of fd's driver from sysfs into name; false when fd is no
   character device or sysfs does not name one. */
bool SerialDriverName(int fd, char *name, size_t size);

/* What is known of the driver called name; nullptr when nothing is. */
const SerialDriver *SerialDriverKnown(const char *name);

}  // namespace win32layer

#endif
