/* Write timeouts and WriteFile on the non-blocking descriptor: write
   first, wait for room (poll) only when the device is full. */
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <unistd.h>

#include "comm_error.h"
#include "comm_slots.h"
#include "timed_call.h"

namespace win32layer {

/* When a write must end. Worked out on the first wait, not on entry: a
   write that never waits neither reads the clock nor works out its
   budget. */
struct WriteDeadline {
    bool started;
    uint64_t endNs;
};

/* poll timeout for what is left; 0 once over, -1 (no limit) when both
   timeouts are zero. */
static int WriteWaitMs(const COMMTIMEOUTS &timeouts, DWORD count, WriteDeadline *deadline)
{
    if (timeouts.WriteTotalTimeoutMultiplier == 0 && timeouts.WriteTotalTimeoutConstant == 0)
        return -1;
    uint64_t now = MonotonicNs();
    if (!deadline->started) {
        deadline->started = true;
        deadline->endNs = now + TotalTimeoutNs(timeouts.WriteTotalTimeoutMultiplier, count,
                                               timeouts.WriteTotalTimeoutConstant);
    }
    return PollTimeoutMs(deadline->endNs, now);
}

/* 0 when the device has room again, ETIMEDOUT when the time is up, an
   errno when it hung up (EIO) or failed; timeouts and count those of the
   whole write. */
static int WaitForRoom(int fd, const COMMTIMEOUTS &timeouts, DWORD count, WriteDeadline *deadline)
{
    for (;;) {
        int timeoutMs = WriteWaitMs(timeouts, count, deadline);
        if (timeoutMs == 0)
            return ETIMEDOUT;
        pollfd request = {fd, POLLOUT, 0};
        int ready = poll(&request, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready > 0)
            return (request.revents & POLLOUT) != 0 ? 0 : EIO;
    }
}

/* WriteWithin after its first write(2), which took `taken` of chunk:
   writing and waiting until the write is done. Out of line, so that the
   common case stays small. Hang-ups end the loop at once: a
   pseudo-terminal whose other side closed answers EIO, a serial line may
   answer EPIPE. */
static __attribute__((noinline)) TimedResult WriteOn(int fd, const unsigned char *data, DWORD count,
                                                     const COMMTIMEOUTS &timeouts, size_t chunk,
                                                     ssize_t taken)
{
    WriteDeadline deadline = {};
    DWORD done = 0;
    for (;;) {
        if (taken > 0)
            done += (DWORD)taken;
        if (done == count)
            return {done, 0};
        if (taken != (ssize_t)chunk && !(taken < 0 && errno == EINTR)) {
            int ended; /* why the write ends early: an errno, or ETIMEDOUT */
            if (taken > 0 || (taken < 0 && errno == EAGAIN)) {
                /* Short or refused: the device is full, and writing again
                   at once would only meet EAGAIN. */
                ended = WaitForRoom(fd, timeouts, count, &deadline);
            } else {
                ended = taken < 0 ? errno : EIO;
            }
            if (ended != 0)
                return {done, ended == ETIMEDOUT ? 0 : ended};
        }
        chunk = SyscallChunk(count - done);
        taken = write(fd, data + done, chunk);
    }
}

/* Writes count > 0 bytes within the timeouts. */
static inline TimedResult WriteWithin(int fd, const unsigned char *data, DWORD count,
                                      const COMMTIMEOUTS &timeouts)
{
    /* Most often the device takes it all at once. Against the chunk, as
       ReadWithin compares (read_loop.h). */
    size_t chunk = SyscallChunk(count);
    ssize_t taken = write(fd, data, chunk);
    if ((size_t)taken == chunk && chunk == count)
        return {count, 0};
    return WriteOn(fd, data, count, timeouts, chunk, taken);
}

}  // namespace win32layer

using namespace win32layer;

BOOL WINAPI GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    CommSlot *slot = CommSlotWithRecord(file, timeouts);
    if (slot == nullptr)
        return FALSE;
    *timeouts = slot->timeouts;
    return TRUE;
}

/* Kept with the handle: each ReadFile and WriteFile works to the
   timeouts set when it starts. */
BOOL WINAPI SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    CommSlot *slot = CommSlotWithRecord(file, timeouts);
    if (slot == nullptr)
        return FALSE;
    slot->timeouts = *timeouts;
    return TRUE;
}

/* overlapped is not supported and ignored: handles are never opened for
   overlapped use. A write that runs out of time is no failure, as on
   Windows: TRUE, and the count tells how far it got. */
BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    (void)overlapped;
    if (written != nullptr)
        *written = 0;
    CommSlot *slot = CommSlotFind(file);
    if (slot == nullptr)
        return FALSE;
    if (count == 0)
        return TRUE;
    if (data == nullptr)
        return CommFail(ERROR_INVALID_PARAMETER);
    TimedResult result =
        WriteWithin(slot->fd, static_cast<const unsigned char *>(data), count, slot->timeouts);
    if (written != nullptr)
        *written = result.done;
    return result.failure == 0 ? TRUE : CommFailErrno(result.failure);
}
