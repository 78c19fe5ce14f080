/* Write timeouts and WriteFile on the non-blocking descriptor: write
   first, wait for room (poll) only when the device is full. */
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdint.h>
#include <unistd.h>

#include "comm_deadline.h"
#include "comm_error.h"
#include "comm_slots.h"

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

/* Bytes the device took; *failure the errno that ended the write early,
   0 when it ended complete or by its timeout. Hang-ups end the loop at
   once: a pseudo-terminal whose other side closed answers EIO, a serial
   line may answer EPIPE. */
static DWORD WriteWithin(int fd, const unsigned char *data, DWORD count, const COMMTIMEOUTS &timeouts,
                         int *failure)
{
    WriteDeadline deadline = {};
    DWORD done = 0;
    while (done < count) {
        size_t chunk = count - done;
        if (chunk > SSIZE_MAX)
            chunk = SSIZE_MAX;
        ssize_t taken = write(fd, data + done, chunk);
        if (taken > 0)
            done += (DWORD)taken;
        if (taken == (ssize_t)chunk || (taken < 0 && errno == EINTR))
            continue;
        int ended; /* why the write ends early: an errno, or ETIMEDOUT */
        if (taken > 0 || (taken < 0 && errno == EAGAIN)) {
            /* Short or refused: the device is full, and writing again at
               once would only meet EAGAIN. */
            ended = WaitForRoom(fd, timeouts, count, &deadline);
        } else {
            ended = taken < 0 ? errno : EIO;
        }
        if (ended != 0) {
            *failure = ended == ETIMEDOUT ? 0 : ended;
            return done;
        }
    }
    *failure = 0;
    return done;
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
    if (data == nullptr && count > 0)
        return CommFail(ERROR_INVALID_PARAMETER);
    int failure;
    DWORD done =
        WriteWithin(slot->fd, static_cast<const unsigned char *>(data), count, slot->timeouts, &failure);
    if (written != nullptr)
        *written = done;
    return failure == 0 ? TRUE : CommFailErrno(failure);
}
