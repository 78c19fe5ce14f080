"""The settings word's fields and codes, as the library's interface
defines them."""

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


def changes(word):
    """{field: new value} for the fields whose codes are in their tables;
    'cts' when bit 24 or 25 is set (25 wins), 'dsr' likewise for 26 and
    27."""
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
