/* Apart from the tests: <asm/termbits.h> clashes with <termios.h>. */
#include "pty_line.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

#include <ostream>

#include <gtest/gtest.h>

bool operator==(const LineView &a, const LineView &b)
{
    // Compares every field, so EXPECT_EQ(before, after) catches a change to the rate, any flag
    // word, or the start or stop character.
    return a.speed == b.speed && a.iflag == b.iflag && a.oflag == b.oflag && a.cflag == b.cflag &&
           a.lflag == b.lflag && a.start == b.start && a.stop == b.stop;
}

std::ostream &operator<<(std::ostream &out, const LineView &line)
{
    // Flags print in octal behind a literal 0, and start and stop print in hex. The unary + turns
    // the unsigned char into a number rather than a character. The closing std::dec hands the
    // stream back in decimal.
    return out << std::oct << "{speed " << std::dec << line.speed << std::oct << " iflag 0" << line.iflag
               << " oflag 0" << line.oflag << " cflag 0" << line.cflag << " lflag 0" << line.lflag << std::hex
               << " start 0x" << +line.start << " stop 0x" << +line.stop << std::dec << "}";
}

/* The rates of the library's rate codes that have a B-constant: where
   the kernel has no termios2 (qemu-user), the rate is read from those. */
static unsigned RateOfConstant(unsigned constant)
{
    static const struct {
        unsigned constant, rate;
    } rates[] = {{B110, 110},     {B300, 300},     {B600, 600},      {B1200, 1200},
                 {B2400, 2400},   {B4800, 4800},   {B9600, 9600},    {B19200, 19200},
                 {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    // A constant missing from the table records a non-fatal failure and yields 0, so the speed
    // comparison that follows also fails.
    for (const auto &known : rates)
        if (known.constant == constant)
            return known.rate;
    ADD_FAILURE() << "no rate known for B-constant 0" << std::oct << constant;
    return 0;
}

LineView ReadLine(int master)
{
    termios2 line = {};
    // TCGETS2 reports c_ospeed as a plain number, so rates with no B-constant still come back
    // exact.
    if (ioctl(master, TCGETS2, &line) == 0)
        return LineView{line.c_ospeed, line.c_iflag,      line.c_oflag,    line.c_cflag,
                        line.c_lflag,  line.c_cc[VSTART], line.c_cc[VSTOP]};
    // Falling back is expected only where the kernel lacks the request, which shows as ENOSYS.
    EXPECT_EQ(ENOSYS, errno) << "TCGETS2 on the master";
    termios old = {};
    EXPECT_EQ(0, ioctl(master, TCGETS, &old)) << "TCGETS on the master";
    // The CBAUD bits of c_cflag hold the B-constant. For example, B9600 maps to 9600.
    return LineView{RateOfConstant(old.c_cflag & CBAUD),
                    old.c_iflag,
                    old.c_oflag,
                    old.c_cflag,
                    old.c_lflag,
                    old.c_cc[VSTART],
                    old.c_cc[VSTOP]};
}

/* The flags alone: the older record, which every kernel and qemu-user
   carry. */
void LeaveCooked(int master)
{
    termios line = {};
    ASSERT_EQ(0, ioctl(master, TCGETS, &line));
    // OR-ing the flags into the settings just read leaves the rate and the other flags as they
    // were.
    line.c_iflag |= BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXANY | INPCK;
    line.c_oflag |= OPOST | ONLCR | OLCUC | OCRNL;
    line.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN;
    ASSERT_EQ(0, ioctl(master, TCSETS, &line));
}
