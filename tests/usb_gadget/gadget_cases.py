"""The case table every chip runs, and what each case must answer and
leave the chip told, from the line model and what each chip's driver
makes it run (gadget_chips.py)."""

from dataclasses import dataclass

from adapter_table import unplug_cases
from linux_line import rate_runs, stop_runs
from settings_word import DEFAULT_WORD, RATES, STOP_BITS
from word_cases import (MODEM_CASES, expected_answers, field_cases, opening_cases,
                        set_word)

# The guest's shell unbinds the gadget a second into the writing, and
# binds it again ($GADGET and $UDC are set by the guest's init).
UNPLUG = 'sh -c "sleep 1; echo > $GADGET/UDC" &'
PLUG_IN = 'echo $UDC > $GADGET/UDC'


@dataclass
class Case:
    name: str
    steps: list
    results: list
    line: object         # the line the chip must have been told; None when
                         # unplugged, or not yet opened again
    open: bool           # the port is open: DTR and RTS down once closed
    refused: bool        # a word was refused: no request may reach the chip


def expand(chip, table):
    """The table's answers and lines for chip."""
    return [Case(name, steps, results, state.line if state.present and state.told else None,
                 state.open, state.refused)
            for name, steps, results, state in expected_answers(table, chip.driver)]


def table(chip):
    device = f'/dev/{chip.tty}'

    def rate_name(code):
        rate = RATES[code]
        return f'rate code {code}: {rate}' + ('' if rate_runs(chip.driver, rate) else ', refused')

    def stop_name(code, data):
        stop = STOP_BITS[code]
        runs = stop_runs(chip.driver, stop, data)
        return f'stop code {code} at {data} bits: {stop}' + ('' if runs else ', refused')

    return (
        opening_cases()
        + field_cases(rate_name, lambda bits: bits >= 5)
        + [set_word(stop_name(3, 8), 3 << 4),
           set_word(stop_name(2, 8), 2 << 4),
           set_word('stop code 1 with data code 2: 1 at 5 bits', (1 << 4) | (2 << 12)),
           set_word(stop_name(2, 5), 2 << 4),
           set_word(stop_name(3, 5), 3 << 4),
           set_word('stop code 1 with data code 5: back to 8N1', (1 << 4) | (5 << 12))]
        + MODEM_CASES
        + [set_word('XON/XOFF code 1: on', 1 << 28),
           set_word('XON/XOFF code 2: off', 2 << 28),
           set_word('19200 7O2 with DTR off in one word',
                    9 | (3 << 4) | (2 << 8) | (4 << 12) | (1 << 16)),
           set_word('word 0: nothing changes', 0),
           set_word('115200 even parity with 1.5 stop bits at 8 bits: refused whole',
                    13 | (2 << 4) | (3 << 8) | (5 << 12)),
           set_word('defaults word again', DEFAULT_WORD)]
        + unplug_cases(device, chip.tty, ('run', UNPLUG), ('run', PLUG_IN))
    )


def cases(chip):
    return expand(chip, table(chip))
