"""ComRead's cases for the driver tests, and what each read must give.

The guest asks the far end for a reply by writing "{<items>}" on the
line; the far end (far_end.py on the host, or the chip played in the
guest, chip_reply.h) sends the reply's bytes back, each clean or, where
the far end can, flagged with a line error as the chip reports one. An
item is two lower-case hex digits (a byte), two joined by '-' (every
byte between), or a byte after 'P' (a parity error), 'F' (a framing
error) or 'B' (a break, read as that byte).

What the reader gets follows from the driver's facts (linux_line's
ErrorMarks): a byte its driver marks with a parity or framing error
reads as the error character while the line checks parity and as itself
while it does not; a break the driver marks gives no byte; what the
driver is not told of arrives as the chip sent it."""

from dataclasses import dataclass

ERROR_CHARACTER = 0x20       # ErrorChar of parity codes 2-5
XON, XOFF = 0x11, 0x13
READ_TIMEOUT_MS = 5000       # long enough for any reply under TCG
LEFT_OVER_TIMEOUT_MS = 300
LEFT_OVER_READ = 64
# The adapter goes a second into a read that would wait 10 s; the read
# must end soon after.
UNPLUG_READ_TIMEOUT_MS = 10_000
UNPLUG_READ_LIMIT_MS = 4000
UNPLUG_READ = 16

PARITY_WORDS = {'none': 1 << 8, 'odd': 2 << 8, 'even': 3 << 8, 'mark': 4 << 8, 'space': 5 << 8}
DATA_7, DATA_8 = 4 << 12, 5 << 12
STOP_1, STOP_2 = 1 << 4, 3 << 4
XONXOFF_ON, XONXOFF_OFF = 1 << 28, 2 << 28


@dataclass(frozen=True)
class Sent:
    """A byte the far end sends; error is '', 'P', 'F' or 'B'."""
    value: int
    error: str = ''


def clean(data):
    return [Sent(value) for value in data]


def items_text(reply):
    """The request's items for reply: runs of three or more clean bytes
    counting up joined by '-'."""
    parts = []
    i = 0
    while i < len(reply):
        j = i
        while (j + 1 < len(reply) and not reply[i].error and not reply[j + 1].error
               and reply[j + 1].value == reply[j].value + 1):
            j += 1
        if j - i >= 2:
            parts.append(f'{reply[i].value:02x}-{reply[j].value:02x}')
            i = j + 1
        else:
            parts.append(f'{reply[i].error}{reply[i].value:02x}')
            i += 1
    return ''.join(parts)


def ask(reply):
    return '{' + items_text(reply) + '}'


def parse_items(items):
    """The reply a request's items name."""
    reply = []
    i = 0
    while i < len(items):
        error = items[i] if items[i] in 'PFB' else ''
        i += len(error)
        first = last = int(items[i:i + 2], 16)
        i += 2
        if not error and items[i:i + 1] == '-':
            last = int(items[i + 1:i + 3], 16)
            i += 3
        reply += [Sent(value, error) for value in range(first, last + 1)]
    return reply


class RequestScanner:
    """Finds the requests in what the port sends, a request split between
    two reads included."""

    def __init__(self):
        self.items = None     # the items of a request begun, or None

    def take(self, data):
        """The items of each request data completes."""
        done = []
        for byte in data:
            char = chr(byte)
            if self.items is None:
                if char == '{':
                    self.items = ''
            elif char == '}':
                done.append(self.items)
                self.items = None
            else:
                self.items += char
        return done


def read_back(reply, parity, marks):
    """What ComRead gives of reply on a line with parity, whose driver
    marks as marks says (None: the far end flags nothing)."""
    checking = parity != 'none'
    got = bytearray()
    for byte in reply:
        marked = (marks is not None and byte.error != ''
                  and (checking or not marks.only_checking)
                  and (marks.breaks if byte.error == 'B' else marks.errors))
        if marked and byte.error == 'B':
            continue
        got.append(ERROR_CHARACTER if marked and checking else byte.value)
    return bytes(got)


@dataclass
class ReadCase:
    name: str
    steps: list
    results: list        # what each step must answer
    reads: list          # what each read step must receive
    read_limit_ms: int = None   # the longest a read may take, when judged


def _case(name, steps, reads=(), read_limit_ms=None):
    """A case whose writes take all their bytes, whose reads get reads and
    whose other steps answer 0."""
    left = iter(reads)
    results = [len(argument) if step == 'write' else len(next(left)) if step == 'read' else 0
               for step, argument in steps]
    return ReadCase(name, steps, results, list(reads), read_limit_ms)


def _exchange(name, word, reply, parity, marks):
    """A case that sets word (when given), asks for reply and reads it."""
    expected = read_back(reply, parity, marks)
    steps = ([('set', word)] if word else []) + [('write', ask(reply)), ('read', len(expected))]
    return _case(name, steps, [expected])


# Where each line error and a clean 0xFF sit among clean bytes.
ERROR_REPLY = [Sent(0x41), Sent(0x42, 'P'), Sent(0xFF), Sent(0x43, 'F'), Sent(0x00, 'B'),
               Sent(0x44)]
FLOW_REPLY = clean([0x61, XOFF, 0x62, XON, 0x63])
FLOW_DATA = b'abc'
EVERY_BYTE = clean(range(256))


def cases(sends='', marks=None, unplug=None):
    """The cases in the order one boot runs them, from a closed port.
    sends: the line errors the far end can send ('P', 'F', 'B'); marks: the
    driver's ErrorMarks. unplug: (the step that unplugs the adapter a
    second later, its device path), for the adapters."""
    table = [
        _case('ComRead: ComOpen, read timeouts 5 s', [('open', None),
                                                      ('read-timeout', READ_TIMEOUT_MS)]),
        _exchange('8N1: every byte value as sent', 0, EVERY_BYTE, 'none', marks),
        _exchange('7E1: text', DATA_7 | PARITY_WORDS['even'], clean(b'7E1 ok'), 'even', marks),
        _exchange('8O2: a clean 0xFF stays 0xFF', DATA_8 | STOP_2 | PARITY_WORDS['odd'],
                  clean(b'8O2\xff'), 'odd', marks),
        _exchange('8M1: a clean 0xFF stays 0xFF', STOP_1 | PARITY_WORDS['mark'],
                  clean(b'8M1\xff'), 'mark', marks),
        _exchange('8S1: a clean 0xFF stays 0xFF', PARITY_WORDS['space'], clean(b'8S1\xff'),
                  'space', marks),
        _exchange('8E1: every byte value as sent', PARITY_WORDS['even'], EVERY_BYTE, 'even', marks),
        _case('XON/XOFF on: DC1 and DC3 taken by the line',
              [('set', PARITY_WORDS['none'] | XONXOFF_ON), ('write', ask(FLOW_REPLY)),
               ('read', len(FLOW_DATA))], [FLOW_DATA]),
        _exchange('XON/XOFF off: DC1 and DC3 are data', XONXOFF_OFF, FLOW_REPLY, 'none', marks),
    ]
    errors = [byte for byte in ERROR_REPLY if byte.error in ('',) + tuple(sends)]
    if sends:
        table += [_exchange(f'parity {parity}: {items_text(errors)}', PARITY_WORDS[parity], errors,
                            parity, marks)
                  for parity in ('odd', 'even', 'mark', 'space', 'none')]
    table.append(_case('nothing left over', [('read-timeout', LEFT_OVER_TIMEOUT_MS),
                                             ('read', LEFT_OVER_READ)], [b'']))
    if unplug is None:
        table.append(_case('ComClose', [('close', None)]))
    else:
        step, device = unplug
        table.append(_case('unplugged during a blocked ComRead: it ends at once',
                           [('read-timeout', UNPLUG_READ_TIMEOUT_MS), step, ('read', UNPLUG_READ),
                            ('wait-gone', f'{device} 30'), ('close', None)],
                           [b''], UNPLUG_READ_LIMIT_MS))
    return table


def asked(table):
    """The bytes the table's cases write: their requests."""
    return b''.join(argument.encode() for case in table for step, argument in case.steps
                    if step == 'write')


def read_difference(got, expected):
    """Where a read's bytes first differ from those expected."""
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return (f'read {len(got)} bytes, expected {len(expected)}; from byte {at}: '
            f'{got[at:at + 8].hex() or "nothing"}, '
            f'expected {expected[at:at + 8].hex() or "nothing"}')


def check(case, answers, reads):
    """Problems with one case's answers [(result, ms)] and the bytes its
    reads received."""
    problems = []
    results = [result for result, _ in answers]
    if results != case.results:
        problems.append(f'answers {results}, expected {case.results}')
    if len(reads) != len(case.reads):
        problems.append(f'{len(reads)} reads answered, expected {len(case.reads)}')
    for got, expected in zip(reads, case.reads):
        if got != expected:
            problems.append(read_difference(got, expected))
    for (step, _), (_, ms) in zip(case.steps, answers):
        if step == 'read' and case.read_limit_ms is not None and ms > case.read_limit_ms:
            problems.append(f'read took {ms} ms, more than {case.read_limit_ms}')
    return problems
