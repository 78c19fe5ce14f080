/* The process a UUCP lock file names, in either form programs write:

   - text: the id in decimal, after any blanks, ended by a blank, a
     newline or the end of the file, and anything after it (ten
     right-aligned digits and a newline; several programs add their own
     name and their user's);
   - binary: the id as a native 4-byte int, the file exactly that long
     (older programs).

   Text is read first: four bytes that read as text would, as binary, be
   an id above any the kernel hands out. Only the first
   LOCK_FILE_READ_MAX bytes are read. tools/serial_ports/port_users.py
   reads lock files the same way. */
#ifndef WIN32LAYER_COMM_LOCK_FILE_PID_H
#define WIN32LAYER_COMM_LOCK_FILE_PID_H

#include <stddef.h>
#include <sys/types.h>

namespace win32layer {

enum { LOCK_FILE_READ_MAX = 64 };

/* The id in content; 0 when it names no process: empty, garbage, zero,
   negative, or beyond an int. */
pid_t LockFilePid(const char *content, size_t length);

}  // namespace win32layer

#endif
