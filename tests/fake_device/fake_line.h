/*
 * A line for ReadFile's loop (win32layer/comm/read_loop.h) on a clock of
 * its own: bytes arrive at set times, a wait moves the clock on to the
 * next arrival or to the end of its timeout, and every wait asked is
 * recorded. No real time passes.
 */
#ifndef FAKE_LINE_H
#define FAKE_LINE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class FakeLine {
public:
    struct Arrival {
        uint64_t atMs;
        std::string bytes;
    };

    /* readLimit: the most one read(2) gives, as a driver may hand out
       less than is there; 0 for no limit. */
    explicit FakeLine(std::vector<Arrival> arrivals, std::optional<uint64_t> hangUpAtMs = {},
                      size_t readLimit = 0);

    /* The loop's calls. A wait without limit when nothing more will come
       would never end: it fails with EDEADLK and waitedForever() tells. */
    ssize_t Read(void *bytes, size_t count);
    int Wait(int timeoutMs);
    uint64_t NowNs() const { return nowNs_; }

    uint64_t nowMs() const { return nowNs_ / 1000000; }
    const std::vector<int> &waits() const { return waits_; }
    bool waitedForever() const { return waitedForever_; }

private:
    /* Arrived and not yet read. */
    size_t Waiting() const;
    /* The time of the next arrival or hang-up still to come, if any. */
    std::optional<uint64_t> NextEventNs() const;
    bool HungUp() const;

    std::vector<Arrival> arrivals_;
    std::optional<uint64_t> hangUpAtMs_;
    size_t readLimit_;
    size_t readOffset_ = 0; /* into the arrivals' bytes, joined */
    uint64_t nowNs_ = 0;
    std::vector<int> waits_;
    bool waitedForever_ = false;
};

#endif
