/* ReadFile on the non-blocking descriptor: read what is there first, wait
   for more (poll) only when the timeouts leave time for it. */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "comm_error.h"
#include "comm_slots.h"
#include "read_loop.h"

namespace win32layer {

/* The device as read_loop.h wants it. A hang-up shows as POLLHUP or
   POLLERR without input, or as a read of 0 (a hung-up terminal). */
struct DeviceLine {
    int fd;

    ssize_t Read(void *bytes, size_t count) { return read(fd, bytes, count); }

    int Wait(int timeoutMs)
    {
        pollfd request = {fd, POLLIN, 0};
        int ready = poll(&request, 1, timeoutMs);
        if (ready <= 0)
            return ready;
        if (request.revents & POLLIN)
            return 1;
        errno = EIO;
        return -1;
    }

    uint64_t NowNs() { return MonotonicNs(); }
};

}  // namespace win32layer

using namespace win32layer;

/* overlapped is not supported and ignored, as for WriteFile. A read that
   runs out of time is no failure: TRUE, and the count tells how much
   came. A hang-up ends it at once: FALSE (ERROR_GEN_FAILURE) with the
   count of what came before. */
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    (void)overlapped;
    if (read != nullptr)
        *read = 0;
    CommSlot *slot = CommSlotFind(file);
    if (slot == nullptr)
        return FALSE;
    if (count == 0)
        return TRUE;
    if (buffer == nullptr)
        return CommFail(ERROR_INVALID_PARAMETER);
    TimedResult result = ReadWithin(DeviceLine{slot->fd}, static_cast<unsigned char *>(buffer), count,
                                    slot->timeouts, &slot->marks);
    if (read != nullptr)
        *read = result.done;
    return result.failure == 0 ? TRUE : CommFailErrno(result.failure);
}
