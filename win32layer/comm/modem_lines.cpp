/* DTR and RTS through TIOCMBIS/TIOCMBIC, issued only on a change. */
#include "modem_lines.h"

#include <errno.h>
#include <sys/ioctl.h>

namespace win32layer {

ModemLines ModemLinesFor(const DCB &dcb)
{
    ModemLines lines;
    lines.known = true;
    lines.dtr = dcb.fDtrControl != DTR_CONTROL_DISABLE;
    // Toggle and disable both leave RTS down.
    lines.rts = dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    return lines;
}

/* ENOTTY and EINVAL: the device has no modem lines (pseudo-terminals). */
static bool ModemIoctl(int fd, unsigned long request, int bits)
{
    int result;
    // ioctl is retried while a signal interrupts it; the mask is passed by address, as TIOCMBIS
    // and TIOCMBIC take it.
    do
        result = ioctl(fd, request, &bits);
    while (result != 0 && errno == EINTR);
    return result == 0 || errno == ENOTTY || errno == EINVAL;
}

bool ModemLinesApply(int fd, ModemLines *current, const ModemLines &wanted)
{
    int raise = 0;
    int drop = 0;
    // Example: current known with DTR up and RTS down, wanted both up: raise gets only TIOCM_RTS
    // and drop stays 0, so one ioctl is made.
    if (!current->known || current->dtr != wanted.dtr)
        (wanted.dtr ? raise : drop) |= TIOCM_DTR;
    if (!current->known || current->rts != wanted.rts)
        (wanted.rts ? raise : drop) |= TIOCM_RTS;

    // An empty mask skips its ioctl; after a failure the levels recorded may no longer match the
    // device, so the next apply reissues both lines.
    if ((raise && !ModemIoctl(fd, TIOCMBIS, raise)) || (drop && !ModemIoctl(fd, TIOCMBIC, drop))) {
        current->known = false;
        return false;
    }
    *current = wanted;
    return true;
}

}  // namespace win32layer
