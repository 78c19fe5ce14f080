/* A write with a timeout in plain calls: what any such write must do on
   Linux and nothing more, the limit for a library's timed write. */
#ifndef TIMED_WRITE_H
#define TIMED_WRITE_H

#include <cstddef>

/* On a non-blocking descriptor: write(2), and poll(2) for room only when
   the device is full, until timeoutMs have passed since the first wait.
   Bytes the device took. */
size_t TimedWrite(int fd, const char *data, size_t length, int timeoutMs);

#endif
