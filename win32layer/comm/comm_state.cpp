/* GetCommState and SetCommState: the kernel's record plus what the
   handle keeps for the members the kernel has no place for. Reading and
   then setting costs one read and one write of the line settings, plus
   modem-line calls only when DTR or RTS changes; a serial driver's
   device also costs a look in sysfs for the driver's name and a read
   back of what it runs. */
#include <errno.h>

#include "comm_error.h"
#include "comm_slots.h"
#include "line_rate.h"

namespace win32layer {

/* A driver takes what it cannot make without a word: it keeps the old
   rate, rounds to what its clock gives, or drops a framing it lacks. */
static bool LineRunsAsAsked(int fd, const LineDriver &driver, const LineRecord &asked, DWORD rate)
{
    LineRecord run;
    return LineRead(fd, &run) && LineFramingEqual(asked, run) &&
           LineRateClose(rate, LineDriverRate(driver, LineRate(run)));
}

}  // namespace win32layer

using namespace win32layer;

BOOL WINAPI GetCommState(HANDLE file, LPDCB dcb)
{
    CommSlot *slot = CommSlotWithRecord(file, dcb);
    if (slot == nullptr)
        return FALSE;
    LineRecord line;
    if (!LineRead(slot->fd, &line))
        return CommFailErrno(errno);
    slot->line = line;
    DCB state = slot->dcb;
    LineIntoDcb(line, &state);
    *dcb = state;
    return TRUE;
}

/* Checked up front against the driver's entry in serial_driver.cpp (the
   rates its clock makes, the framing, flow and modem-line modes it
   programs), so that a refused record leaves the line untouched. */
BOOL WINAPI SetCommState(HANDLE file, LPDCB dcb)
{
    CommSlot *slot = CommSlotWithRecord(file, dcb);
    if (slot == nullptr)
        return FALSE;
    const DCB wanted = *dcb;
    if (!LineAccepts(wanted) || wanted.fDtrControl > DTR_CONTROL_HANDSHAKE)
        return CommFail(ERROR_INVALID_PARAMETER);
    const LineDriver driver = LineDriverOf(slot->fd);
    if (!LineDriverRuns(driver, wanted))
        return CommFail(ERROR_INVALID_PARAMETER);

    LineRecord line = LineWithDcb(slot->line, wanted, driver.entry->wire);
    if (!LineWrite(slot->fd, line))
        return CommFailErrno(errno);
    if (driver.entry->wire && !LineRunsAsAsked(slot->fd, driver, line, wanted.BaudRate)) {
        LineWrite(slot->fd, slot->line);
        return CommFail(ERROR_INVALID_PARAMETER);
    }
    if (!ModemLinesApply(slot->fd, &slot->modem, ModemLinesFor(wanted))) {
        int errnum = errno;
        LineWrite(slot->fd, slot->line);
        return CommFailErrno(errnum);
    }
    slot->line = line;
    slot->dcb = wanted;
    ReadMarksFor(wanted, driver.entry->wire, &slot->marks);
    return TRUE;
}
