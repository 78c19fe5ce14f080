"""The case table, and what a PL011 must hold after each case, worked out
from the line model and the PL011's register definitions (its technical
reference manual): UARTIBRD and UARTFBRD, the framing bits of UARTLCR_H,
and the modem-line and flow bits of UARTCR."""

from dataclasses import dataclass
from functools import partial

from linux_line import Driver, ErrorMarks, modem_lines
from settings_word import CTS_ON, DEFAULT_WORD
from word_cases import (MODEM_CASES, field_cases, opening_cases, rate_case_name, register_cases,
                        set_word)

# The reference clock (UARTCLK) of qemu's virt board: its device tree's
# apb-pclk, which the test reads back in the guest.
UARTCLK = 24_000_000
# The baud rate divisor is UARTCLK / (16 x rate), kept as a 16-bit integer
# part and a 6-bit fraction in 64ths; the integer part cannot be 0.
IBRD_MAX = 0xFFFF
FBRD_STEPS = 64

# UARTLCR_H.
LCRH_PEN = 0x02    # parity enable
LCRH_EPS = 0x04    # even parity select
LCRH_STP2 = 0x08   # two stop bits
LCRH_FEN = 0x10    # FIFOs on
LCRH_WLEN = {5: 0b00 << 5, 6: 0b01 << 5, 7: 0b10 << 5, 8: 0b11 << 5}
LCRH_SPS = 0x80    # stick parity: 1 with EPS clear, 0 with EPS set
LCRH_PARITY = {'none': 0,
               'odd': LCRH_PEN,
               'even': LCRH_PEN | LCRH_EPS,
               'mark': LCRH_PEN | LCRH_SPS,
               'space': LCRH_PEN | LCRH_EPS | LCRH_SPS}


def lcrh_framing(lcrh):
    """The bits of a UARTLCR_H value that shape a frame: EPS and SPS mean
    nothing while parity is off, FEN and BRK shape none."""
    meaningful = 0xEE if lcrh & LCRH_PEN else 0x68
    return lcrh & meaningful


# UARTCR.
CR_DTR = 0x0400
CR_RTS = 0x0800
CR_RTSEN = 0x4000   # RTS follows the receive FIFO
CR_CTSEN = 0x8000   # data sent only while CTS is asserted
CR_LINES = CR_DTR | CR_RTS | CR_RTSEN | CR_CTSEN


@dataclass(frozen=True)
class Registers:
    ibrd: int
    fbrd: int
    lcrh: int   # framing bits only
    cr: int     # modem-line and flow bits only

    def rate(self):
        divisor = self.ibrd + self.fbrd / FBRD_STEPS
        return UARTCLK / (16 * divisor) if divisor else 0

    def describe(self):
        bits = '+'.join(name for name, bit in (('DTR', CR_DTR), ('RTS', CR_RTS),
                                                ('RTSEn', CR_RTSEN), ('CTSEn', CR_CTSEN))
                        if self.cr & bit)
        return (f'IBRD {self.ibrd:5} FBRD {self.fbrd:2} ({self.rate():8.1f} baud)  '
                f'LCR_H 0x{self.lcrh:02x}  CR {bits or "-"}')


def divisor_for(rate):
    """(IBRD, FBRD) for rate by the manual's rounding of the fraction, or
    None when the registers cannot hold it."""
    sixty_fourths = round(UARTCLK * FBRD_STEPS / (16 * rate))
    ibrd, fbrd = divmod(sixty_fourths, FBRD_STEPS)
    return (ibrd, fbrd) if 1 <= ibrd <= IBRD_MAX else None


def rate_made(rate):
    divisor = divisor_for(rate)
    return None if divisor is None else Registers(*divisor, 0, 0).rate()


# What amba-pl011 makes a PL011 run: every word length of UARTLCR_H;
# CSTOPB sets STP2, two stop bits at every length, so no 1.5; CRTSCTS
# sets CTSEn and RTSEn, the UART's own flow control. Each byte comes out
# of the data register with its parity, framing and break error bits,
# which mark it.
PL011 = Driver(data_bits=tuple(LCRH_WLEN), stop_at_5='2', cts_flow=True,
               marks=ErrorMarks(errors=True, breaks=True), rate_run=rate_made)


def registers_for(line, open_=True):
    """What the UART holds for line. CTS output flow is CTSEn; RTS kept up
    with it is RTSEn, the input flow that comes with it."""
    lcrh = LCRH_WLEN[line.data] | LCRH_PARITY[line.parity]
    if line.stop != '1':
        lcrh |= LCRH_STP2
    dtr, rts = modem_lines(line, open_)
    cr = (CR_DTR if dtr else 0) | (CR_RTS if rts else 0)
    if line.cts:
        cr |= CR_CTSEN | (CR_RTSEN if rts else 0)
    return Registers(*divisor_for(line.rate), lcrh, cr)


# One boot runs them in this order; each starts from the line the one
# before left.
TABLE = (
    opening_cases()
    + field_cases(partial(rate_case_name, PL011), lambda bits: bits in LCRH_WLEN)
    + [set_word('stop code 3: 2 at 8 bits', 3 << 4),
       set_word('stop code 1: 1', 1 << 4),
       set_word('stop code 2: 1.5 at 8 bits, refused', 2 << 4),
       set_word('data code 2: 5 bits, 1 stop', 2 << 12),
       set_word('stop code 2 at 5 bits: 1.5, refused', 2 << 4),
       set_word('stop code 3 at 5 bits: 2', 3 << 4),
       set_word('stop code 1 with data code 5: back to 8N1', (1 << 4) | (5 << 12))]
    + MODEM_CASES
    + [set_word('RTS code 3 with CTS flow on in one word', CTS_ON | (3 << 20)),
       set_word('19200 7O2 with DTR off in one word', 9 | (3 << 4) | (2 << 8) | (4 << 12) | (1 << 16)),
       set_word('word 0: nothing changes', 0),
       set_word('4 data bits with 115200 and even parity: refused whole', 13 | (3 << 8) | (1 << 12)),
       set_word('1.5 stop bits at 5 data bits with 300: refused whole', 2 | (2 << 4) | (2 << 12)),
       set_word('mark parity with 256000 and 6 data bits', 15 | (4 << 8) | (3 << 12)),
       set_word('defaults word again', DEFAULT_WORD),
       ('ComClose', [('close', None)])]
)


def cases():
    return register_cases(TABLE, PL011, registers_for)
