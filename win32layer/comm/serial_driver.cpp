#include "serial_driver.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace win32layer {

/* What Linux 6.1's USB serial drivers do with what they cannot run. A
   driver missing here, or one that writes back, is judged by the
   read-back alone. */
static const SerialDriver KNOWN_DRIVERS[] = {
    /* Writes back only rates above its clock (as 9600); the rates below
       its slowest wrap in the divisor unsaid. baud_base is 24 MHz but on
       the first SIO chips; the high-speed chips make the rates from 1200
       up of a faster clock, finer still, so that the standard rates fare
       no worse than judged. Keeps 5 data bits in termios while the chip
       sends 8; puts 6 back to the old size. */
    {"ftdi_sio", DRIVER_RATE_FTDI_DIVISOR, 7},
    /* Write the rate they really run back into termios. */
    {"cp210x", DRIVER_RATE_READ_BACK, 5},
    {"pl2303", DRIVER_RATE_READ_BACK, 5},
    /* Puts the old settings back into termios for a rate outside its
       range; inside, rounds to its nearest divisor unsaid. */
    {"ch341", DRIVER_RATE_READ_BACK, 5},
    /* The device decides, and tells nothing back. */
    {"cdc_acm", DRIVER_RATE_READ_BACK, 5},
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

const SerialDriver *SerialDriverKnown(const char *name)
{
    for (const SerialDriver &driver : KNOWN_DRIVERS)
        if (strcmp(driver.name, name) == 0)
            return &driver;
    return nullptr;
}

}  // namespace win32layer
