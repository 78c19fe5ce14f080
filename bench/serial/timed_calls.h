/* A write and a read with a timeout in plain calls: what any such call
   must do on Linux and nothing more, the limit for a library's timed
   write and read. */
#ifndef TIMED_CALLS_H
#define TIMED_CALLS_H

#include <cstddef>

/* On a non-blocking descriptor: write(2), and poll(2) for room only when
   the device is full, until timeoutMs have passed since the first wait.
   Bytes the device took. */
size_t TimedWrite(int fd, const char *data, size_t length, int timeoutMs);

/* poll(2) for input, then read(2), until length bytes came or about
   timeoutMs have passed. Bytes read. */
size_t TimedRead(int fd, char *buffer, size_t length, int timeoutMs);

#endif
