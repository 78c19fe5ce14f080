"""The case table, and what an FT232 must have been sent after each case,
worked out from the line model and the FT232's definitions: its rate
generator and the encoding of its vendor requests."""

from dataclasses import dataclass

from adapter_table import unplug_cases
from linux_line import Driver, ErrorMarks, modem_lines, rate_runs
from settings_word import DEFAULT_WORD, RATES
from word_cases import (MODEM_CASES, expected_answers, field_cases, opening_cases,
                        set_word)

# The FT232B's rate generator: 48 MHz / 16 = 3 MHz, divided by n + k/8,
# n of 14 bits (1 to 16383), k 0 to 7.
CHIP_CLOCK = 3_000_000
EIGHTHS_MIN, EIGHTHS_MAX = 8, 8 * 16383 + 7
# The chip frames 7 or 8 data bits.
CHIP_DATA_BITS = (7, 8)

# SET_DATA's value: data bits in bits 0-7, parity in 8-10, stop bits in
# 11-13.
DATA_PARITY = {'none': 0, 'odd': 1, 'even': 2, 'mark': 3, 'space': 4}
DATA_STOP = {'1': 0, '1.5': 1, '2': 2}
# SET_MODEM_CTRL's value: DTR bit 0, RTS bit 1 (bits 8 and 9 say which
# change).
MODEM_DTR, MODEM_RTS = 0x01, 0x02
# SET_FLOW_CTRL's index, high byte.
FLOW_NONE, FLOW_RTS_CTS, FLOW_XON_XOFF = 0x00, 0x01, 0x04
# DC1 and DC3, termios's start and stop characters.
XON_XOFF_CHARACTERS = (0x11, 0x13)


@dataclass(frozen=True)
class Chip:
    """What the chip was last sent."""
    speed: float    # the rate the chip runs
    data: int       # SET_DATA's value
    modem: int      # DTR and RTS
    flow: int


def chip_eighths(rate):
    """The divisor in eighths nearest to what rate needs, or None when the
    chip's divisor cannot hold it."""
    eighths = round(8 * CHIP_CLOCK / rate)
    return eighths if EIGHTHS_MIN <= eighths <= EIGHTHS_MAX else None


def chip_speed(rate):
    eighths = chip_eighths(rate)
    return None if eighths is None else 8 * CHIP_CLOCK / eighths


# What ftdi_sio makes an FT232 run: SET_DATA has a 1.5 code, which the
# driver never sends, so CSTOPB is 2; CRTSCTS sets the chip's RTS/CTS
# handshake. The two status bytes heading each bulk IN packet mark every
# byte in it with a parity or framing error, and a NUL closing it with a
# break.
FT232 = Driver(data_bits=CHIP_DATA_BITS, stop_at_5='2', cts_flow=True,
               marks=ErrorMarks(errors=True, breaks=True), rate_run=chip_speed)


def chip_for(line, open_):
    """What the chip must run for line."""
    dtr, rts = modem_lines(line, open_)
    modem = (MODEM_DTR if dtr else 0) | (MODEM_RTS if rts else 0)
    flow = FLOW_RTS_CTS if line.cts else FLOW_XON_XOFF if line.xonxoff else FLOW_NONE
    return Chip(chip_speed(line.rate), line.data | DATA_PARITY[line.parity] << 8
                | DATA_STOP[line.stop] << 11, modem, flow)


@dataclass
class Case:
    name: str
    steps: list          # (step, argument) pairs for the guest
    results: list        # what each step must answer
    chip: Chip           # what the chip must have been sent; None when
                         # there is no chip, or one not yet opened
    refused: bool        # a word was refused: no request may reach the chip


def expand(table):
    """Runs the model over the table: each case gets its expected answers
    and chip state. The adapter is unplugged by the host during
    write-until-fail and plugged in again during wait-device."""
    return [Case(name, steps, results,
                 chip_for(state.line, state.open) if state.present and state.told else None,
                 state.refused)
            for name, steps, results, state in expected_answers(table, FT232)]


def rate_name(code):
    rate = RATES[code]
    if not rate_runs(FT232, rate):
        return f'rate code {code}: {rate}, below the chip\'s slowest, refused'
    return f'rate code {code}: {rate}, runs at {chip_speed(rate):.0f}'


LOCK_NAME = 'ttyUSB0'
# What the guest says on its console for the host to unplug the adapter,
# or plug it in again.
SAY_UNPLUG, SAY_PLUG_IN = 'unplug now', 'plug in now'
DEVICE = f'/dev/{LOCK_NAME}'

# One boot runs them in this order; each starts from the line the one
# before left.
TABLE = (
    opening_cases()
    + field_cases(rate_name, lambda bits: bits in CHIP_DATA_BITS)
    + [set_word('stop code 3: 2 at 8 bits', 3 << 4),
       set_word('stop code 1: 1', 1 << 4),
       set_word('stop code 2 with data code 2: 1.5 at 5 bits, refused', (2 << 4) | (2 << 12)),
       set_word('stop code 3 with data code 2: 2 at 5 bits, refused', (3 << 4) | (2 << 12)),
       set_word('stop code 2 with data code 5: 1.5 at 8 bits, refused', (2 << 4) | (5 << 12))]
    + MODEM_CASES
    + [set_word('XON/XOFF code 1: on', 1 << 28),
       set_word('XON/XOFF code 2: off', 2 << 28)]
    + [set_word('19200 7O2 with DTR off in one word', 9 | (3 << 4) | (2 << 8) | (4 << 12) | (1 << 16)),
       set_word('word 0: nothing changes', 0),
       set_word('110 with even parity: refused whole', 1 | (3 << 8)),
       set_word('5 data bits with 115200: refused whole', 13 | (2 << 12)),
       set_word('defaults word again', DEFAULT_WORD)]
    + unplug_cases(DEVICE, LOCK_NAME, ('say', SAY_UNPLUG), ('say', SAY_PLUG_IN))
)


def cases():
    return expand(TABLE)
