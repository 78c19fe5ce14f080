/* With PARMRK the kernel cannot put a byte with an error through as it
   came: it writes 0xFF 0x00 before it, and so doubles a clean 0xFF. It
   marks a parity error and a framing error alike, so both take ErrorChar,
   where Windows names ErrorChar for parity errors. A break would come as
   0xFF 0x00 0x00 too, the same as a 0x00 with an error; the line ignores
   breaks instead (IGNBRK, line_settings.cpp), as a Windows port gives its
   reader no byte for one, so such a mark is always a byte. */
#include "read_marks.h"

#include "line_settings.h"

namespace win32layer {

void ReadMarksFor(const DCB &dcb, bool wire, ReadMarks *marks)
{
    marks->on = LineMarks(dcb, wire);
    marks->replace = dcb.fErrorChar != 0;
    marks->errorChar = (unsigned char)dcb.ErrorChar;
    if (!marks->on)
        marks->pending = 0;
}

DWORD ReadMarksUndo(ReadMarks *marks, unsigned char *bytes, DWORD count)
{
    DWORD kept = 0;
    unsigned pending = marks->pending;
    for (DWORD i = 0; i < count; ++i) {
        unsigned char byte = bytes[i];
        if (pending == 0 && byte == 0xFF) {
            pending = 1;
        } else if (pending == 1 && byte == 0x00) {
            pending = 2;
        } else {
            /* A plain byte, the 0xFF of 0xFF 0xFF, or the byte of an
               error mark. At most one byte out per byte in: kept never
               passes i. */
            bytes[kept++] = pending == 2 && marks->replace ? marks->errorChar : byte;
            pending = 0;
        }
    }
    marks->pending = (unsigned char)pending;
    return kept;
}

}  // namespace win32layer
