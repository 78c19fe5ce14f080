/* What the timed calls (WriteFile, ReadFile) share: the monotonic clock
   in nanoseconds, total timeouts that cannot wrap, the poll(2) timeout
   that is left, the most one read(2) or write(2) may be asked for, and
   what a call did. */
#ifndef WIN32LAYER_COMM_TIMED_CALL_H
#define WIN32LAYER_COMM_TIMED_CALL_H

#include <limits.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>
#include <windows.h>

namespace win32layer {

static const uint64_t NS_PER_MS = 1000000;
/* No deadline: later than any the sums below can give. */
static const uint64_t NO_DEADLINE = UINT64_MAX;

inline uint64_t MonotonicNs(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

/* multiplier x count + constant ms, in ns. The sum fits 64 bits
   ((2^32 - 1)^2 + 2^32 - 1 < 2^64); only the conversion to nanoseconds
   needs a ceiling, far enough below NO_DEADLINE that a start time can be
   added. */
inline uint64_t TotalTimeoutNs(DWORD multiplier, DWORD count, DWORD constant)
{
    uint64_t ms = (uint64_t)multiplier * count + constant;
    return ms > UINT64_MAX / 2 / NS_PER_MS ? UINT64_MAX / 2 : ms * NS_PER_MS;
}

/* poll timeout until endNs in whole ms, rounded up so that a wait that
   ends has reached the deadline; 0 once over, -1 for NO_DEADLINE. */
inline int PollTimeoutMs(uint64_t endNs, uint64_t nowNs)
{
    if (endNs == NO_DEADLINE)
        return -1;
    if (nowNs >= endNs)
        return 0;
    uint64_t ms = (endNs - nowNs + NS_PER_MS - 1) / NS_PER_MS;
    return ms > INT_MAX ? INT_MAX : (int)ms;
}

/* Bytes a call moved, and the errno that ended it early (EIO for a
   hang-up), 0 when it ended complete or by its timeouts. Returned by
   value: a result written through a pointer would need a local whose
   address is taken, which a stack protector then guards on every call. */
struct TimedResult {
    DWORD done;
    int failure;
};

/* count, or less where ssize_t cannot hold it (32-bit hosts). */
inline size_t SyscallChunk(DWORD count)
{
    size_t chunk = count;
    return chunk > SSIZE_MAX ? SSIZE_MAX : chunk;
}

}  // namespace win32layer

#endif
