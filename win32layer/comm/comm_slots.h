/* The fixed table of open devices behind HANDLE values. */
#ifndef WIN32LAYER_COMM_SLOTS_H
#define WIN32LAYER_COMM_SLOTS_H

#include <sys/types.h>
#include <windows.h>

#include "line_settings.h"
#include "modem_lines.h"
#include "read_marks.h"

namespace win32layer {

/* One open device and what the layer keeps for it. */
struct CommSlot {
    bool open;
    DWORD generation; /* bumped on every claim: stale handles miss */
    pid_t owner;      /* the process that opened it; after fork(), the parent */
    int fd;
    int lock; /* our UUCP lock file (uucp_lock.h) */
    DCB dcb;  /* last record set; the kernel's part is overlaid on reading */
    COMMTIMEOUTS timeouts;
    LineRecord line; /* last record read from or written to the device */
    ModemLines modem;
    ReadMarks marks; /* how ReadFile undoes the line's error marks */
};

/* As many devices as there are port names; each can be open only once. */
enum { COMM_SLOT_COUNT = 256 };

/* The open slot a handle names; nullptr for NULL, INVALID_HANDLE_VALUE,
   a closed or stale handle, or any other value, with
   ERROR_INVALID_HANDLE recorded for GetLastError. */
CommSlot *CommSlotFind(HANDLE handle);

/* The same for a call that reads or fills *record, which must be there:
   nullptr with ERROR_INVALID_PARAMETER recorded when record is null. */
CommSlot *CommSlotWithRecord(HANDLE handle, const void *record);

/* Marks a free slot open, zeroed except for its generation, and gives
   its handle in *handle. nullptr when all slots are in use. */
CommSlot *CommSlotClaim(HANDLE *handle);

/* Frees the slot; its handles stop being found. */
void CommSlotRelease(CommSlot *slot);

/* Calls visit with every open slot. */
void CommSlotForEachOpen(void (*visit)(CommSlot *slot));

}  // namespace win32layer

#endif
