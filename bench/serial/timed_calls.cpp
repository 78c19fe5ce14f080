#include "timed_calls.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

long long MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

/* The clock is read only once the device is full: a write that fits
   never reads it. */
bool WaitForRoom(int fd, long long *endMs, int timeoutMs)
{
    long long now = MonotonicMs();
    if (*endMs < 0)
        *endMs = now + timeoutMs;
    for (;;) {
        if (now >= *endMs)
            return false;
        pollfd request = {fd, POLLOUT, 0};
        int ready = poll(&request, 1, (int)(*endMs - now));
        if (ready > 0)
            return (request.revents & POLLOUT) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
        now = MonotonicMs();
    }
}

}  // namespace

size_t TimedWrite(int fd, const char *data, size_t length, int timeoutMs)
{
    long long endMs = -1;
    size_t done = 0;
    while (done < length) {
        ssize_t taken = write(fd, data + done, length - done);
        if (taken < 0 && errno == EINTR)
            continue;
        if (taken <= 0 && !(taken < 0 && errno == EAGAIN))
            break;
        if (taken > 0)
            done += (size_t)taken;
        /* Short or refused: the device is full, writing again at once
           would only meet EAGAIN. */
        if (done < length && !WaitForRoom(fd, &endMs, timeoutMs))
            break;
    }
    return done;
}

/* The clock is read only once a read fell short; the deadline counts from
   there, a little after the call. */
size_t TimedRead(int fd, char *buffer, size_t length, int timeoutMs)
{
    long long endMs = -1;
    int waitMs = timeoutMs;
    size_t done = 0;
    while (done < length) {
        pollfd request = {fd, POLLIN, 0};
        int ready = poll(&request, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(request.revents & POLLIN))
            break;
        ssize_t got = read(fd, buffer + done, length - done);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
        if (done < length) {
            long long now = MonotonicMs();
            if (endMs < 0)
                endMs = now + timeoutMs;
            if (now >= endMs)
                break;
            waitMs = (int)(endMs - now);
        }
    }
    return done;
}
