/* Wrappers found before the C library's ioctl, write and readlink: they
   are defined in the test program itself. */
#include "layer_calls.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

namespace {

// Filled only while a LayerCalls object has recording on; each LayerCalls starts them from zero.
struct Counts {
    bool recording;
    int lineReads;
    int lineWrites;
    int modemCalls;
    int writes;
    unsigned lastCflag;
    unsigned lastIflag;
};

Counts g_counts;

bool g_posing;
UartDriver g_driver;

bool g_failing;
KernelCall g_failingCall;
int g_failingErrno;

// Maps the failing KernelCall to the ioctl requests it covers; Write covers none, as the write
// wrapper checks it itself.
bool Fails(unsigned long request)
{
    switch (g_failingCall) {
    case KernelCall::Tiocgexcl: return request == TIOCGEXCL;
    case KernelCall::Termios2: return request == TCGETS2 || request == TCSETS2;
    case KernelCall::Write: return false;
    }
    return false;
}

void Count(unsigned long request, const void *argument)
{
    switch (request) {
    case TCGETS2:
    case TCGETS: ++g_counts.lineReads; break;
    case TCSETS2:
        // Only TCSETS2 keeps its flags, read through its termios2 argument.
        g_counts.lastCflag = static_cast<const termios2 *>(argument)->c_cflag;
        g_counts.lastIflag = static_cast<const termios2 *>(argument)->c_iflag;
        ++g_counts.lineWrites;
        break;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
    case TCSETSW2:
    case TCSETSF2: ++g_counts.lineWrites; break;
    case TIOCMBIS:
    case TIOCMBIC:
    case TIOCMSET: ++g_counts.modemCalls; break;
    default: break;
    }
}

template <typename Function>
Function Next(const char *name)
{
    // RTLD_NEXT skips this program's own definitions, so the C library's function is found rather
    // than the wrapper.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using IoctlFunction = int (*)(int, unsigned long, ...);

/* The driver's answer to TIOCGSERIAL and TCSETS2 while posing. */
int PosedIoctl(IoctlFunction real, int fd, unsigned long request, void *argument)
{
    // TIOCGSERIAL never reaches the kernel: the answer is built whole from g_driver.
    if (request == TIOCGSERIAL) {
        serial_struct info = {};
        info.type = g_driver.type;
        info.baud_base = (int)g_driver.baseRate;
        info.flags = g_driver.spdFlags;
        info.custom_divisor = g_driver.customDivisor;
        *static_cast<serial_struct *>(argument) = info;
        return 0;
    }
    termios2 asked = *static_cast<const termios2 *>(argument);
    termios2 old = {};
    // A driver with maxRate ignores faster rates: with maxRate 115200 and 230400 asked, the line's
    // current speeds are sent instead and the call still succeeds. The read goes through real, so
    // it is neither counted nor failed; if it fails, the asked rate goes through unchanged.
    if (g_driver.maxRate != 0 && asked.c_ospeed > g_driver.maxRate && real(fd, TCGETS2, &old) == 0) {
        asked.c_ospeed = old.c_ospeed;
        asked.c_ispeed = old.c_ispeed;
    }
    return real(fd, request, &asked);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    // Looked up once, on the first call.
    static const auto real = Next<IoctlFunction>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    // Count, then inject a failure, then pose: a failed call is still counted and never posed.
    if (g_counts.recording)
        Count(request, argument);
    if (g_failing && Fails(request)) {
        errno = g_failingErrno;
        return -1;
    }
    if (g_posing && (request == TIOCGSERIAL || request == TCSETS2))
        return PosedIoctl(real, fd, request, argument);
    return real(fd, request, argument);
}

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    static const auto real = Next<ssize_t (*)(int, const void *, size_t)>("write");
    // Counted before the injected failure, so failed writes count too.
    if (g_counts.recording)
        ++g_counts.writes;
    if (g_failing && g_failingCall == KernelCall::Write) {
        errno = g_failingErrno;
        return -1;
    }
    return real(fd, data, size);
}

/* sysfs's link from a device to its driver. */
extern "C" ssize_t readlink(const char *path, char *target, size_t size)
{
    static const auto real = Next<ssize_t (*)(const char *, char *, size_t)>("readlink");
    static const char DRIVER_LINK[] = "/device/driver";
    size_t length = strlen(path);
    // Only paths ending in "/device/driver" are posed; sizeof less one leaves out the string's
    // NUL.
    if (!g_posing || g_driver.name == nullptr || length < sizeof DRIVER_LINK - 1 ||
        strcmp(path + length - (sizeof DRIVER_LINK - 1), DRIVER_LINK) != 0)
        return real(path, target, size);
    char posed[128];
    int posedLength = snprintf(posed, sizeof posed, "../../../bus/usb-serial/drivers/%s", g_driver.name);
    // As readlink does, the result is cut to size and no NUL is added.
    size_t copied = (size_t)posedLength < size ? (size_t)posedLength : size;
    memcpy(target, posed, copied);
    return (ssize_t)copied;
}

PosedUart::PosedUart(const UartDriver &driver)
{
    // Copies the driver; the destructor only clears g_posing, so nesting two would end posing when
    // the inner one goes.
    g_driver = driver;
    g_posing = true;
}

PosedUart::~PosedUart()
{
    g_posing = false;
}

FailingCall::FailingCall(KernelCall call, int errnum)
{
    // One FailingCall at a time: a second replaces the first's call and errno, and either
    // destructor ends the failing.
    g_failingCall = call;
    g_failingErrno = errnum;
    g_failing = true;
}

FailingCall::~FailingCall()
{
    g_failing = false;
}

LayerCalls::LayerCalls()
{
    g_counts = Counts();
    g_counts.recording = true;
}

LayerCalls::~LayerCalls()
{
    g_counts.recording = false;
}

int LayerCalls::lineReads() const
{
    return g_counts.lineReads;
}
int LayerCalls::lineWrites() const
{
    return g_counts.lineWrites;
}
int LayerCalls::modemCalls() const
{
    return g_counts.modemCalls;
}
int LayerCalls::writes() const
{
    return g_counts.writes;
}
unsigned LayerCalls::lastCflag() const
{
    return g_counts.lastCflag;
}
unsigned LayerCalls::lastIflag() const
{
    return g_counts.lastIflag;
}
