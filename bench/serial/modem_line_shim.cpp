/*
 * Pseudo-terminals have no modem lines: TIOCMGET, TIOCMBIS, TIOCMBIC and
 * TIOCMSET fail there with ENOTTY, and libserialport gives up on a line
 * whose TIOCMGET fails. For libserialport alone, a refused modem-line
 * request is answered as if the line had DTR and RTS up. The system call
 * itself still runs, so its cost stays in the figures and in the counts;
 * every other caller gets the kernel's answer untouched.
 */
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool IsModemLineRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET;
}

bool IsLibserialportCode(void *address)
{
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname && strstr(info.dli_fname, "libserialport") != nullptr;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);

    long result = syscall(SYS_ioctl, fd, request, argument);
    if (result == -1 && errno == ENOTTY && IsModemLineRequest(request) &&
        IsLibserialportCode(__builtin_return_address(0))) {
        if (request == TIOCMGET)
            *static_cast<int *>(argument) = TIOCM_DTR | TIOCM_RTS;
        return 0;
    }
    return (int)result;
}
