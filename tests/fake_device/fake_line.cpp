/*
 * Simulates a serial line on a virtual nanosecond clock: arrivals scheduled in milliseconds become
 * readable once nowNs_ reaches them, and Read copies from the arrived bytes joined, starting at
 * readOffset_. Read never moves the clock; Wait moves nowNs_ to the nearer of the next arrival or
 * hang-up and the timeout's end, and records each timeout asked.
 */
#include "fake_line.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t NS_PER_MS = 1000000;

}  // namespace

FakeLine::FakeLine(std::vector<Arrival> arrivals, std::optional<uint64_t> hangUpAtMs, size_t readLimit)
    : arrivals_(std::move(arrivals)), hangUpAtMs_(hangUpAtMs), readLimit_(readLimit)
{
}

size_t FakeLine::Waiting() const
{
    size_t arrived = 0;
    for (const Arrival &arrival : arrivals_)
        if (arrival.atMs * NS_PER_MS <= nowNs_)
            arrived += arrival.bytes.size();
    // readOffset_ never passes the arrived total, since Read takes at most what is waiting.
    return arrived - readOffset_;
}

bool FakeLine::HungUp() const
{
    return hangUpAtMs_ && *hangUpAtMs_ * NS_PER_MS <= nowNs_;
}

std::optional<uint64_t> FakeLine::NextEventNs() const
{
    std::optional<uint64_t> next;
    for (const Arrival &arrival : arrivals_)
        if (arrival.atMs * NS_PER_MS > nowNs_ && (!next || arrival.atMs * NS_PER_MS < *next))
            next = arrival.atMs * NS_PER_MS;
    if (hangUpAtMs_ && *hangUpAtMs_ * NS_PER_MS > nowNs_ && (!next || *hangUpAtMs_ * NS_PER_MS < *next))
        next = *hangUpAtMs_ * NS_PER_MS;
    return next;
}

ssize_t FakeLine::Read(void *bytes, size_t count)
{
    size_t waiting = Waiting();
    if (waiting == 0) {
        if (HungUp())
            return 0;
        errno = EAGAIN;
        return -1;
    }
    // With one arrival of "ab" at 0 ms and readLimit 1, a read of 8 at time 0 gives n = 1 and
    // copies only "a".
    size_t n = std::min(count, waiting);
    if (readLimit_ != 0)
        n = std::min(n, readLimit_);
    std::string joined;
    for (const Arrival &arrival : arrivals_)
        if (arrival.atMs * NS_PER_MS <= nowNs_)
            joined += arrival.bytes;
    std::memcpy(bytes, joined.data() + readOffset_, n);
    readOffset_ += n;
    return (ssize_t)n;
}

int FakeLine::Wait(int timeoutMs)
{
    waits_.push_back(timeoutMs);
    if (Waiting() > 0)
        return 1;
    std::optional<uint64_t> next = NextEventNs();
    // A negative timeout waits without limit; with no event left and no hang-up it could never
    // end.
    if (timeoutMs < 0 && !next && !HungUp()) {
        waitedForever_ = true;
        errno = EDEADLK;
        return -1;
    }
    if (!HungUp()) {
        // A negative timeout always has next set here, the case without it having returned above.
        // From 0 ms, a 10 ms wait with an arrival at 4 ms ends at 4 ms and returns 1; with the
        // arrival at 20 ms it ends at 10 ms and returns 0.
        uint64_t end = timeoutMs < 0 ? *next : nowNs_ + (uint64_t)timeoutMs * NS_PER_MS;
        nowNs_ = next ? std::min(end, *next) : end;
    }
    if (Waiting() > 0)
        return 1;
    if (HungUp()) {
        errno = EIO;
        return -1;
    }
    return 0;
}
