/* DCB <-> termios2. termios2 carries the rate as a number (BOTHER), which
   the rates without a B-constant (14400, 56000, 128000, 256000) need; it
   is used for every rate so that there is one path. Where the kernel
   does not carry termios2 (ENOSYS: qemu-user emulating an ARM board
   answers so), the record goes through the older termios, which holds
   only the rates that have a B-constant; the others are refused there
   with EINVAL. */
#include "line_settings.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>

namespace win32layer {

static_assert(sizeof(termios2) <= sizeof(LineRecord::bytes), "LineRecord too small");
static_assert(alignof(termios2) <= alignof(LineRecord), "LineRecord misaligned");

static const DWORD LINE_RATES[] = {
    110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000,
};

/* Indexed by data bits - 5. */
static const tcflag_t LINE_SIZES[] = {CS5, CS6, CS7, CS8};

/* Indexed by DCB Parity. */
static const tcflag_t LINE_PARITIES[] = {
    0,                        /* NOPARITY */
    PARENB | PARODD,          /* ODDPARITY */
    PARENB,                   /* EVENPARITY */
    PARENB | CMSPAR | PARODD, /* MARKPARITY */
    PARENB | CMSPAR,          /* SPACEPARITY */
};
static const tcflag_t LINE_PARITY_BITS = PARENB | PARODD | CMSPAR;

/* The B-constants and their rates, for the older termios. */
struct LineBaud {
    tcflag_t constant;
    speed_t rate;
};
static const LineBaud LINE_BAUDS[] = {
    {B0, 0},
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
};

static speed_t RateOfConstant(tcflag_t constant)
{
    for (const LineBaud &baud : LINE_BAUDS)
        if (baud.constant == constant)
            return baud.rate;
    return 0;
}

/* false when the rate has no B-constant. */
static bool ConstantOfRate(speed_t rate, tcflag_t *constant)
{
    for (const LineBaud &baud : LINE_BAUDS)
        if (baud.rate == rate) {
            *constant = baud.constant;
            return true;
        }
    return false;
}

/* The older record as termios2: the rates from the B-constants, the
   input rate following the output rate where CIBAUD names none. */
static termios2 FromTermios(const termios &old)
{
    termios2 line = {};
    line.c_iflag = old.c_iflag;
    line.c_oflag = old.c_oflag;
    line.c_cflag = old.c_cflag;
    line.c_lflag = old.c_lflag;
    line.c_line = old.c_line;
    static_assert(sizeof line.c_cc == sizeof old.c_cc, "termios and termios2 differ in c_cc");
    memcpy(line.c_cc, old.c_cc, sizeof line.c_cc);
    line.c_ospeed = RateOfConstant(old.c_cflag & CBAUD);
    tcflag_t input = (old.c_cflag & CIBAUD) >> IBSHIFT;
    line.c_ispeed = input != 0 ? RateOfConstant(input) : line.c_ospeed;
    return line;
}

/* termios2 as the older record; false with EINVAL when its rate has no
   B-constant. The input rate follows the output rate. */
static bool ToTermios(const termios2 &line, termios *old)
{
    tcflag_t constant = line.c_cflag & CBAUD;
    if (constant == BOTHER && !ConstantOfRate(line.c_ospeed, &constant)) {
        errno = EINVAL;
        return false;
    }
    *old = {};
    old->c_iflag = line.c_iflag;
    old->c_oflag = line.c_oflag;
    old->c_cflag = (line.c_cflag & ~(CBAUD | CIBAUD)) | constant;
    old->c_lflag = line.c_lflag;
    old->c_line = line.c_line;
    memcpy(old->c_cc, line.c_cc, sizeof old->c_cc);
    return true;
}

static termios2 Unpack(const LineRecord &record)
{
    termios2 line;
    memcpy(&line, record.bytes, sizeof line);
    return line;
}

static LineRecord Pack(const termios2 &line)
{
    LineRecord record = {};
    memcpy(record.bytes, &line, sizeof line);
    return record;
}

bool LineRead(int fd, LineRecord *record)
{
    termios2 line = {};
    if (ioctl(fd, TCGETS2, &line) != 0) {
        termios old;
        if (errno != ENOSYS || ioctl(fd, TCGETS, &old) != 0)
            return false;
        line = FromTermios(old);
    }
    *record = Pack(line);
    return true;
}

/* ioctl(fd, request, argument) again while a signal interrupts it. */
template <typename Record>
static bool LineSet(int fd, unsigned long request, Record *argument)
{
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool LineWrite(int fd, const LineRecord &record)
{
    termios2 line = Unpack(record);
    if (LineSet(fd, TCSETS2, &line))
        return true;
    termios old;
    return errno == ENOSYS && ToTermios(line, &old) && LineSet(fd, TCSETS, &old);
}

LineRecord LineMadeRaw(const LineRecord &record)
{
    termios2 line = Unpack(record);
    /* IXOFF and IXANY too: with IXOFF the driver slips XON/XOFF bytes into
       the output. IGNPAR off: with parity checking on, a byte with an
       error is marked for ReadFile, not dropped. A break gives no byte
       (IGNBRK), as on Windows, where it is a line event; it would
       otherwise read as a 0x00, or as the mark of a 0x00 with an error.
       Marking (PARMRK) comes with the first DCB (LineWithDcb). */
    line.c_iflag &=
        ~(BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY | INPCK);
    line.c_iflag |= IGNBRK;
    line.c_oflag &= ~OPOST;
    line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag &= ~(CSIZE | LINE_PARITY_BITS | CRTSCTS);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    return Pack(line);
}

static bool LineRateKnown(DWORD rate)
{
    for (DWORD known : LINE_RATES)
        if (known == rate)
            return true;
    return false;
}

bool LineAccepts(const DCB &dcb)
{
    return LineRateKnown(dcb.BaudRate) && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 &&
           dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS &&
           !((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar);
}

LineRecord LineWithDcb(const LineRecord &base, const DCB &dcb, bool wire)
{
    termios2 line = Unpack(base);
    /* CIBAUD cleared: the input rate follows the output rate. */
    line.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | CSTOPB | LINE_PARITY_BITS | CRTSCTS);
    line.c_cflag |= BOTHER | LINE_SIZES[dcb.ByteSize - 5] | LINE_PARITIES[dcb.Parity];
    if (dcb.StopBits != ONESTOPBIT)
        line.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow)
        line.c_cflag |= CRTSCTS;
    line.c_ispeed = dcb.BaudRate;
    line.c_ospeed = dcb.BaudRate;

    line.c_iflag &= ~(IXON | IXOFF | INPCK | PARMRK);
    if (dcb.fOutX)
        line.c_iflag |= IXON;
    if (dcb.fInX)
        line.c_iflag |= IXOFF;
    /* Marked, so that ReadFile can tell a byte with an error from the
       rest (read_marks.h). */
    if (dcb.fParity)
        line.c_iflag |= INPCK;
    if (LineMarks(dcb, wire))
        line.c_iflag |= PARMRK;
    line.c_cc[VSTART] = (cc_t)dcb.XonChar;
    line.c_cc[VSTOP] = (cc_t)dcb.XoffChar;
    return Pack(line);
}

DWORD LineRate(const LineRecord &record)
{
    return Unpack(record).c_ospeed;
}

bool LineFramingEqual(const LineRecord &a, const LineRecord &b)
{
    const tcflag_t framing = CSIZE | CSTOPB | LINE_PARITY_BITS | CRTSCTS;
    return (Unpack(a).c_cflag & framing) == (Unpack(b).c_cflag & framing);
}

static BYTE LineParity(tcflag_t cflag)
{
    if (!(cflag & PARENB))
        return NOPARITY;
    bool odd = (cflag & PARODD) != 0;
    if (cflag & CMSPAR)
        return odd ? MARKPARITY : SPACEPARITY;
    return odd ? ODDPARITY : EVENPARITY;
}

void LineIntoDcb(const LineRecord &record, DCB *dcb)
{
    termios2 line = Unpack(record);
    dcb->BaudRate = line.c_ospeed;
    for (BYTE size = 5; size <= 8; ++size)
        if ((line.c_cflag & CSIZE) == LINE_SIZES[size - 5])
            dcb->ByteSize = size;
    dcb->Parity = LineParity(line.c_cflag);
    /* At 5 data bits CSTOPB is 1.5 or 2 as the driver makes it; the value
       set stands, judged on setting. */
    if (!(line.c_cflag & CSTOPB))
        dcb->StopBits = ONESTOPBIT;
    else if (dcb->ByteSize != 5)
        dcb->StopBits = TWOSTOPBITS;
    else if (dcb->StopBits != TWOSTOPBITS)
        dcb->StopBits = ONE5STOPBITS;
    dcb->fParity = (line.c_iflag & INPCK) != 0;
    dcb->fOutxCtsFlow = (line.c_cflag & CRTSCTS) != 0;
    dcb->fOutX = (line.c_iflag & IXON) != 0;
    dcb->fInX = (line.c_iflag & IXOFF) != 0;
    dcb->XonChar = (char)line.c_cc[VSTART];
    dcb->XoffChar = (char)line.c_cc[VSTOP];
}

}  // namespace win32layer
