"""The settings word's fields and codes, as the library's interface
defines them, for the driver tests' models; and the cases every driver
test's table runs."""

from dataclasses import dataclass

RATES = {1: 110, 2: 300, 3: 600, 4: 1200, 5: 2400, 6: 4800, 7: 9600, 8: 14400,
         9: 19200, 10: 38400, 11: 56000, 12: 57600, 13: 115200, 14: 128000, 15: 256000}
STOP_BITS = {1: '1', 2: '1.5', 3: '2'}
PARITIES = {1: 'none', 2: 'odd', 3: 'even', 4: 'mark', 5: 'space'}
DATA_BITS = {1: 4, 2: 5, 3: 6, 4: 7, 5: 8}
DTR_MODES = {1: 'off', 2: 'on', 3: 'handshake'}
RTS_MODES = {1: 'off', 2: 'on', 3: 'handshake', 4: 'toggle'}
# XON/XOFF code 3 is treated like 0.
XONXOFF = {1: True, 2: False}
DEFAULT_WORD = 0x2A225117

FIELDS = (('rate', 0, 0xF, RATES), ('stop', 4, 0x3, STOP_BITS), ('parity', 8, 0x7, PARITIES),
          ('data', 12, 0x7, DATA_BITS), ('dtr', 16, 0x3, DTR_MODES), ('rts', 20, 0x7, RTS_MODES),
          ('xonxoff', 28, 0x3, XONXOFF))
CTS_ON, CTS_OFF = 1 << 24, 1 << 25
DSR_ON, DSR_OFF = 1 << 26, 1 << 27


@dataclass(frozen=True)
class Line:
    """What the settings word sets of a line."""
    rate: int
    data: int
    parity: str
    stop: str
    dtr: str
    rts: str
    cts: bool = False
    dsr: bool = False
    xonxoff: bool = False

    @property
    def dtr_up(self):
        """Enable keeps DTR up; handshake is never run (modes_run)."""
        return self.dtr in ('on', 'handshake')

    @property
    def rts_up(self):
        """Enable and handshake keep RTS up at rest; toggle is never run."""
        return self.rts in ('on', 'handshake')


# The line the guests' init leaves before ComOpen: 2400 7E2, DTR and RTS
# down, so that the defaults must show.
LINE_BEFORE_OPEN = Line(2400, 7, 'even', '2', 'off', 'off')


def modes_run(line, cts_flow):
    """Whether a Linux serial line runs line's flow and modem-line modes;
    cts_flow: whether its driver programs CRTSCTS. termios has no DSR
    output flow and no DTR flow; nothing raises RTS around a send; RTS
    input flow comes only with CRTSCTS, which also makes the line drive
    RTS itself, so that CTS flow with RTS held down cannot run."""
    if line.dsr or line.dtr == 'handshake' or line.rts == 'toggle':
        return False
    if line.cts:
        return cts_flow and line.rts != 'off'
    return line.rts != 'handshake'


def changes(word):
    """{Line field: new value} for the fields whose codes are in their
    tables; 'cts' when bit 24 or 25 is set (25 wins), 'dsr' likewise for
    26 and 27."""
    found = {}
    for name, shift, mask, table in FIELDS:
        value = table.get((word >> shift) & mask)
        if value is not None:
            found[name] = value
    if word & (CTS_ON | CTS_OFF):
        found['cts'] = not word & CTS_OFF
    if word & (DSR_ON | DSR_OFF):
        found['dsr'] = not word & DSR_OFF
    return found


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
