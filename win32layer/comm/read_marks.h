/* Bytes received with an error, as termios marks them with PARMRK, made
   what the reader of a Windows port gets: the byte itself, or ErrorChar
   where the DCB asks for it. */
#ifndef WIN32LAYER_COMM_READ_MARKS_H
#define WIN32LAYER_COMM_READ_MARKS_H

#include <windows.h>

namespace win32layer {

/* What the line marks and what becomes of a marked byte, and how much of
   a mark the last read ended in: a mark may be split between two reads. A
   marking line doubles a clean 0xFF; it marks errors only while it checks
   parity (fParity, INPCK). */
struct ReadMarks {
    bool on;                 /* PARMRK (LineMarks) */
    bool replace;            /* fErrorChar */
    unsigned char errorChar; /* ErrorChar */
    unsigned char pending;   /* 0, or 1 after 0xFF, or 2 after 0xFF 0x00 */
};

/* The marks of dcb on a line with a wire or without: on as LineMarks
   says, replacing with fErrorChar. A mark left half-read stays only while
   the line keeps marking. */
void ReadMarksFor(const DCB &dcb, bool wire, ReadMarks *marks);

/* Undoes the marks in bytes[0, count) in place and returns the count of
   bytes left for the reader, never more than count:
     0xFF 0xFF    a byte 0xFF received without error
     0xFF 0x00 c  c received with a parity or framing error: ErrorChar
                  with replace, else c as it came
   A mark's start at the end is kept in pending for the next call. */
DWORD ReadMarksUndo(ReadMarks *marks, unsigned char *bytes, DWORD count);

}  // namespace win32layer

#endif
