/* A device's line settings (rate, framing, software and CTS flow) as the
   kernel holds them, and their mapping to and from a DCB. */
#ifndef WIN32LAYER_COMM_LINE_SETTINGS_H
#define WIN32LAYER_COMM_LINE_SETTINGS_H

#include <windows.h>

namespace win32layer {

/* The kernel's line record of one device. Opaque outside
   line_settings.cpp, the one file that includes <asm/termbits.h>: that
   header clashes with <termios.h>. */
struct LineRecord {
    alignas(8) unsigned char bytes[64];
};

/* Reads the device's record; false when fd is not a terminal. */
bool LineRead(int fd, LineRecord *record);

/* Writes a record; on failure the line stays as it was. */
bool LineWrite(int fd, const LineRecord &record);

/* The record in raw mode: bytes pass unchanged both ways (no echo, no
   line editing, no signals, no CR/LF or case translation, no stripped top
   bit, no output processing), 8 data bits, no parity, no flow control,
   breaks ignored, modem status ignored, receiver on. The rate and stop
   bits stay. */
LineRecord LineMadeRaw(const LineRecord &record);

/* Whether termios can hold the rate, framing and flow of dcb: one of the
   fifteen standard rates, 5 to 8 data bits, a known parity, a known
   stop-bits code (what CSTOPB makes of it is the driver's affair:
   serial_driver.h), distinct XON and XOFF characters when XON/XOFF flow
   is on. */
bool LineAccepts(const DCB &dcb);

/* Whether a line with dcb marks what it receives (PARMRK): with parity
   checked, to tell a byte with an error from the rest; on a wire, that
   can carry a break, always. Unmarked and without parity checking, the
   line is "real raw" for the drivers that say they never flag a byte in
   raw mode (the USB serial ones among them, which do flag breaks): the
   kernel then skips every flag, IGNBRK's too, and a break reads as a
   0x00. A pseudo-terminal carries no break, and reads cheapest unmarked. */
inline bool LineMarks(const DCB &dcb, bool wire)
{
    return dcb.fParity || wire;
}

/* base with the members of dcb that the kernel holds put in, on a line
   with a wire or without (LineMarks). */
LineRecord LineWithDcb(const LineRecord &base, const DCB &dcb, bool wire);

/* The output rate the record holds. */
DWORD LineRate(const LineRecord &record);

/* Whether two records frame bytes alike: data bits, parity, stop bits
   and CTS flow. */
bool LineFramingEqual(const LineRecord &a, const LineRecord &b);

/* Copies the members the record holds into dcb: BaudRate, ByteSize,
   Parity, StopBits, fParity, fOutxCtsFlow, fOutX, fInX, XonChar,
   XoffChar. The others stay. */
void LineIntoDcb(const LineRecord &record, DCB *dcb);

}  // namespace win32layer

#endif
