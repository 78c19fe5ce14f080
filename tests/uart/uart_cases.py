"""The case table, and what a 16550 must hold after each case, worked out
from the line model and the 16550's register definitions."""

from dataclasses import dataclass
from functools import partial

from linux_line import Driver, ErrorMarks, modem_lines
from settings_word import DEFAULT_WORD
from word_cases import (MODEM_CASES, field_cases, opening_cases, rate_case_name, register_cases,
                        set_word)

# The PC's UART clock, 1.8432 MHz, divided by 16: the rate at divisor 1.
BASE_RATE = 1_843_200 // 16
DIVISOR_MAX = 0xFFFF

# 16550 line control register.
LCR_WORD_LENGTH = {5: 0b00, 6: 0b01, 7: 0b10, 8: 0b11}   # bits 0-1
LCR_STOP = 0x04            # 2 stop bits, 1.5 at 5 data bits
LCR_PARITY_ENABLE = 0x08
LCR_EVEN = 0x10
LCR_STICK = 0x20           # parity bit fixed: 1 when odd selected, 0 when even
LCR_PARITY = {'none': 0,
              'odd': LCR_PARITY_ENABLE,
              'even': LCR_PARITY_ENABLE | LCR_EVEN,
              'mark': LCR_PARITY_ENABLE | LCR_STICK,
              'space': LCR_PARITY_ENABLE | LCR_EVEN | LCR_STICK}


def lcr_framing(lcr):
    """The bits of an LCR value that shape a frame: even and stick mean
    nothing while parity is off."""
    meaningful = 0x3F if lcr & LCR_PARITY_ENABLE else 0x0F
    return lcr & meaningful


# 16550 modem control register.
MCR_DTR = 0x01
MCR_RTS = 0x02


@dataclass(frozen=True)
class Registers:
    divisor: int
    lcr: int    # framing bits only
    mcr: int    # DTR and RTS only

    def describe(self):
        rate = BASE_RATE / self.divisor if self.divisor else 0
        lines = '+'.join(n for n, bit in (('DTR', MCR_DTR), ('RTS', MCR_RTS)) if self.mcr & bit)
        return (f'divisor {self.divisor:5} ({rate:8.1f} baud)  LCR 0x{self.lcr:02x}  '
                f'MCR {lines or "-"}')


def divisor_for(rate):
    """The divisor nearest to rate, or None when the clock cannot make it."""
    divisor = round(BASE_RATE / rate)
    return divisor if 1 <= divisor <= DIVISOR_MAX else None


def rate_made(rate):
    divisor = divisor_for(rate)
    return None if divisor is None else BASE_RATE / divisor


# What 8250's driver makes a 16550 run: the word lengths of its LCR; LCR
# bit 2, which CSTOPB sets, sends 1.5 stop bits at 5 data bits; serial
# core runs CRTSCTS, CTS stopping the output and RTS dropping when the
# input throttles. It reads the line status register with each byte and
# marks the byte's parity or framing error, or a break.
UART = Driver(data_bits=tuple(LCR_WORD_LENGTH), stop_at_5='1.5', cts_flow=True,
              marks=ErrorMarks(errors=True, breaks=True), rate_run=rate_made)


def registers_for(line, open_=True):
    """What the UART holds for line."""
    lcr = LCR_WORD_LENGTH[line.data] | LCR_PARITY[line.parity]
    if line.stop != '1':
        lcr |= LCR_STOP
    dtr, rts = modem_lines(line, open_)
    return Registers(divisor_for(line.rate), lcr, (MCR_DTR if dtr else 0) | (MCR_RTS if rts else 0))


# One boot runs them in this order; each starts from the line the one
# before left.
TABLE = (
    opening_cases()
    + field_cases(partial(rate_case_name, UART), lambda bits: bits in LCR_WORD_LENGTH)
    + [set_word('stop code 3: 2 at 8 bits', 3 << 4),
       set_word('stop code 1: 1', 1 << 4),
       set_word('stop code 2 with data code 2: 1.5 at 5 bits', (2 << 4) | (2 << 12)),
       set_word('stop code 3 at 5 bits: 2, which LCR bit 2 cannot make, refused', 3 << 4),
       set_word('stop code 2 with data code 5: 1.5 at 8 bits, refused', (2 << 4) | (5 << 12)),
       set_word('stop code 1 with data code 5: back to 8N1', (1 << 4) | (5 << 12))]
    + MODEM_CASES
    + [set_word('19200 7O2 with DTR off in one word', 9 | (3 << 4) | (2 << 8) | (4 << 12) | (1 << 16)),
       set_word('word 0: nothing changes', 0),
       set_word('4 data bits with 115200 and even parity: refused whole', 13 | (3 << 8) | (1 << 12)),
       set_word('256000 with 8 data bits: refused whole', 15 | (5 << 12)),
       set_word('defaults word again', DEFAULT_WORD),
       ('ComClose', [('close', None)])]
)


def cases():
    return register_cases(TABLE, UART, registers_for)
