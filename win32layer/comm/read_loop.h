/*
 * ReadFile's loop under the COMMTIMEOUTS rules of a synchronous handle:
 *
 *   interval     multiplier   constant        the read returns
 *   0            0            0               when length bytes have come
 *   MAXDWORD     0            0               at once, with what is there
 *   MAXDWORD     MAXDWORD     1..MAXDWORD-1   with the first bytes, or after
 *                                             constant ms without any
 *   otherwise: after multiplier x length + constant ms from the call (no
 *   limit when both are 0), or when interval ms pass between two bytes
 *   once the first has come (no limit when 0), or with length bytes,
 *   whichever comes first.
 *
 * Bytes already waiting count at once; the loop reads before it waits and
 * reads the clock only when it must wait. A template over the line, so
 * that the tests can run it on a line of their own with a clock of its
 * own; the layer's line is the descriptor (comm_read.cpp).
 *
 *   ssize_t Read(void *bytes, size_t count)  read(2) on a non-blocking
 *                                            descriptor: 0 is a hang-up
 *   int Wait(int timeoutMs)                  poll(2) for input: 1 ready,
 *                                            0 timed out, -1 with errno
 *                                            (EIO: hung up)
 *   uint64_t NowNs()                         the monotonic clock
 */
#ifndef WIN32LAYER_COMM_READ_LOOP_H
#define WIN32LAYER_COMM_READ_LOOP_H

#include <errno.h>
#include <stdint.h>
#include <sys/types.h>
#include <windows.h>

#include "read_marks.h"
#include "timed_call.h"

namespace win32layer {

/* How the timeouts of one call end it. */
struct ReadRules {
    bool atOnce;      /* return after the first look */
    bool firstBytes;  /* return as soon as any bytes are there */
    uint64_t totalNs; /* from the call; NO_DEADLINE: none */
    uint64_t gapNs;   /* between two bytes; NO_DEADLINE: none */
};

inline ReadRules ReadRulesOf(const COMMTIMEOUTS &timeouts, DWORD length)
{
    ReadRules rules = {false, false, NO_DEADLINE, NO_DEADLINE};
    const DWORD interval = timeouts.ReadIntervalTimeout;
    const DWORD multiplier = timeouts.ReadTotalTimeoutMultiplier;
    const DWORD constant = timeouts.ReadTotalTimeoutConstant;
    if (interval == MAXDWORD && multiplier == 0 && constant == 0) {
        rules.atOnce = true;
    } else if (interval == MAXDWORD && multiplier == MAXDWORD && constant > 0 && constant < MAXDWORD) {
        rules.firstBytes = true;
        rules.totalNs = constant * NS_PER_MS;
    } else {
        if (multiplier != 0 || constant != 0)
            rules.totalNs = TotalTimeoutNs(multiplier, length, constant);
        if (interval != 0)
            rules.gapNs = interval * NS_PER_MS;
    }
    return rules;
}

/* The read's deadlines, started at its first wait. */
struct ReadDeadlines {
    bool started;
    uint64_t totalEndNs;
    uint64_t gapEndNs; /* NO_DEADLINE until a byte has come */
};

/* poll timeout until the nearer deadline; bytesCame: bytes arrived since
   the last wait (or at the call), which starts the interval anew. */
inline int ReadWaitMs(const ReadRules &rules, ReadDeadlines *deadlines, uint64_t nowNs, bool bytesCame)
{
    if (!deadlines->started) {
        deadlines->started = true;
        deadlines->totalEndNs = rules.totalNs == NO_DEADLINE ? NO_DEADLINE : nowNs + rules.totalNs;
        deadlines->gapEndNs = NO_DEADLINE;
    }
    if (bytesCame && rules.gapNs != NO_DEADLINE)
        deadlines->gapEndNs = nowNs + rules.gapNs;
    uint64_t endNs =
        deadlines->gapEndNs < deadlines->totalEndNs ? deadlines->gapEndNs : deadlines->totalEndNs;
    return PollTimeoutMs(endNs, nowNs);
}

/* ReadWithin after its first read(2), which gave got: taken in, then
   reading and waiting until the read is done. Out of line, so that the
   common case stays small. */
template <typename Line>
__attribute__((noinline)) TimedResult ReadOn(Line line, unsigned char *bytes, DWORD length,
                                             const COMMTIMEOUTS &timeouts, ReadMarks *marks, ssize_t got)
{
    DWORD done = 0;
    bool bytesCame = false;
    ReadRules rules = {};
    ReadDeadlines deadlines = {};
    for (;;) {
        if (got > 0) {
            /* got was asked of what was missing before it */
            bool emptied = (size_t)got < SyscallChunk(length - done);
            done += marks->on ? ReadMarksUndo(marks, bytes + done, (DWORD)got) : (DWORD)got;
            if (done == length)
                return {done, 0};
            bytesCame = true;
            /* A full read may have left more behind (marks undone shrink
               it); a short one emptied the line. */
            if (!emptied) {
                got = line.Read(bytes + done, SyscallChunk(length - done));
                continue;
            }
        } else if (got == 0) {
            return {done, EIO};
        } else if (errno == EINTR) {
            got = line.Read(bytes + done, SyscallChunk(length - done));
            continue;
        } else if (errno != EAGAIN) {
            return {done, errno};
        }

        if (!deadlines.started)
            rules = ReadRulesOf(timeouts, length);
        if (rules.atOnce || (rules.firstBytes && done > 0))
            return {done, 0};
        /* A wait that ends without input may still be short of the
           deadline: poll's timeout holds at most INT_MAX ms. */
        int ready;
        do {
            int timeoutMs = ReadWaitMs(rules, &deadlines, line.NowNs(), bytesCame);
            bytesCame = false;
            if (timeoutMs == 0)
                return {done, 0};
            ready = line.Wait(timeoutMs);
        } while (ready == 0 || (ready < 0 && errno == EINTR));
        if (ready < 0)
            return {done, errno};
        got = line.Read(bytes + done, SyscallChunk(length - done));
    }
}

/* Reads length > 0 bytes into bytes within the timeouts. Marks are undone
   as the bytes come, so the count never passes length. Line is passed by
   value, as a descriptor is (a test passes a reference type). */
template <typename Line>
inline TimedResult ReadWithin(Line line, unsigned char *bytes, DWORD length, const COMMTIMEOUTS &timeouts,
                              ReadMarks *marks)
{
    /* Most often all that is asked is there already. Against the chunk,
       which no -1 converts to (it is at most SSIZE_MAX), not against
       length: with a 32-bit size_t, -1 converts to MAXDWORD. Where size_t
       is wider, chunk is length and the compiler knows it. */
    size_t chunk = SyscallChunk(length);
    ssize_t got = line.Read(bytes, chunk);
    if ((size_t)got == chunk && chunk == length && !marks->on)
        return {length, 0};
    return ReadOn<Line>(line, bytes, length, timeouts, marks, got);
}

}  // namespace win32layer

#endif
