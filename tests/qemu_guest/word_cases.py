"""The cases every driver test's table runs, and what each step of a
table answers, given what the line model makes of its words."""

from dataclasses import dataclass

from linux_line import apply_word, opened, rate_runs
from settings_word import CTS_OFF, CTS_ON, DATA_BITS, DSR_OFF, DSR_ON, PARITIES, RATES


def set_word(name, word):
    return (name, [('set', word)])


PANEL_TEXTS = ('A', 'abc', '12345')
PANEL_BYTES = ''.join(PANEL_TEXTS).encode()


def opening_cases():
    """ComOpen and the panel's three strings."""
    return ([('ComOpen: defaults 9600 8N1, DTR and RTS on', [('open', None)])]
            + [(f'panel sends "{text}"', [('write', text)]) for text in PANEL_TEXTS])


def field_cases(rate_name, data_runs):
    """Every rate, parity and data code alone; rate_name(code) names a
    rate's case, data_runs(bits) says whether the device frames bits."""
    return ([set_word(rate_name(code), code) for code in RATES]
            + [set_word('rate code 7 again: 9600', 7)]
            + [set_word(f'parity code {code}: {parity}', code << 8)
               for code, parity in PARITIES.items()]
            + [set_word('parity code 1 again: none', 1 << 8)]
            + [set_word(f'data code {code}: {bits} bits' + ('' if data_runs(bits) else ', refused'),
                        code << 12) for code, bits in DATA_BITS.items()])


# DTR and RTS each way, the handshake and toggle modes, CTS output flow
# with each RTS mode, and DSR output flow.
MODEM_CASES = [
    set_word('DTR code 1: off', 1 << 16),
    set_word('RTS code 1: off', 1 << 20),
    set_word('DTR code 2: on', 2 << 16),
    set_word('RTS code 2: on', 2 << 20),
    set_word('DTR and RTS code 1 in one word: both off', (1 << 16) | (1 << 20)),
    set_word('DTR code 3: handshake, refused', 3 << 16),
    set_word('RTS code 3 without CTS flow: handshake, refused', 3 << 20),
    set_word('RTS code 4: toggle, refused', 4 << 20),
    set_word('CTS output flow on with RTS off: the line drives RTS, refused', CTS_ON),
    set_word('DTR and RTS code 2 in one word: both on', (2 << 16) | (2 << 20)),
    set_word('CTS output flow on', CTS_ON),
    set_word('RTS code 3 with CTS flow on: handshake', 3 << 20),
    set_word('CTS output flow off with RTS code 2', CTS_OFF | (2 << 20)),
    set_word('DSR output flow on: refused', DSR_ON),
    set_word('DSR output flow on and off in one word: off', DSR_ON | DSR_OFF),
]


class PortState:
    """Where one boot's table has left the port, after each case."""

    def __init__(self):
        self.line = None
        self.open = self.present = self.told = True
        self.refused = False   # the last case had a word refused with the device there


def expected_answers(table, driver):
    """Runs the line model over the table for a line with driver's facts,
    one boot in order: yields (name, steps, what each step must answer,
    PortState after the case). An adapter is gone from
    the end of write-until-fail (which ends when a write takes nothing)
    until wait-device, and nothing is told it until it is opened again."""
    state = PortState()
    for name, steps in table:
        results = []
        refused = False
        for step, argument in steps:
            answer = 0
            if step == 'open':
                state.line = opened(driver)
                state.open = state.told = True
            elif step == 'set':
                accepted, state.line = (apply_word(driver, state.line, argument)
                                        if state.present else (False, state.line))
                answer = 0 if accepted else 2
                refused |= not accepted
            elif step == 'write':
                answer = len(argument) if state.present and state.open else 0
            elif step == 'write-until-fail':
                state.present = False
            elif step == 'wait-device':
                state.present, state.told = True, False
            elif step == 'close':
                state.open = False
            elif step == 'locked':
                answer = int(state.open)
            results.append(answer)
        state.refused = refused and state.present
        yield name, steps, results, state


def rate_case_name(driver, code):
    """A rate code's case on a UART: the rate, and what the driver's clock
    makes of it."""
    rate = RATES[code]
    if not rate_runs(driver, rate):
        return f'rate code {code}: {rate}, which the clock cannot make'
    made = round(driver.rate_run(rate))
    return f'rate code {code}: {rate}' + (f', runs at {made}' if made != rate else '')


@dataclass
class RegisterCase:
    name: str
    steps: list          # (step, argument) pairs for the guest
    results: list        # what each step must answer
    registers: object    # what the UART must hold afterwards


def register_cases(table, driver, registers_for):
    """Runs the model over a UART's table: each case gets its expected
    answers and registers_for(line, open_), what the UART must hold."""
    return [RegisterCase(name, steps, results, registers_for(state.line, state.open))
            for name, steps, results, state in expected_answers(table, driver)]
