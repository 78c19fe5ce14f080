"""The emulator's trace of the UARTs, read back into the registers of the
port under test, case by case.

The trace does not say which UART a write went to. Up to the guest's
start mark the console's UART is busy too; from there on the guest keeps
the console quiet, so every write is the port under test's. The driver
never leaves the divisor latch open between calls, so at the mark the
offsets 0 and 1 name the data and interrupt registers."""

import re
from dataclasses import dataclass, field

WRITE = re.compile(r"serial_write write addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")
PARAMETERS = re.compile(r"serial_update_parameters baudrate=(\d+) parity='(.)' data=(\d+) stop=(\d+)")

START_MARK = [0xE1, 0x1E]
END_MARK = 0xFF
OFFSET_DATA, OFFSET_IER, OFFSET_LCR, OFFSET_MCR, OFFSET_SCRATCH = 0, 1, 3, 4, 7
LCR_DLAB = 0x80


@dataclass
class Segment:
    """What one case did to the UART."""
    mark: int
    dll: int = None
    dlm: int = None
    lcr: int = None
    mcr: int = None
    writes: int = 0                  # to the divisor latch, LCR or MCR
    sent: bytearray = field(default_factory=bytearray)
    parameters: tuple = None         # the emulator's last line parameters

    @property
    def divisor(self):
        return None if self.dll is None or self.dlm is None else self.dll | self.dlm << 8


def _events(text):
    for line in text.splitlines():
        match = WRITE.search(line)
        if match:
            yield 'write', int(match.group(1), 16), int(match.group(2), 16)
            continue
        match = PARAMETERS.search(line)
        if match:
            yield 'parameters', (int(match.group(1)), match.group(2), int(match.group(3)),
                                 int(match.group(4))), None


def segments(text):
    """The segments between the start and the end mark, one per case
    mark, each holding the registers as they stand at its end."""
    events = list(_events(text))
    scratch = [(i, value) for i, (kind, offset, value) in enumerate(events)
               if kind == 'write' and offset == OFFSET_SCRATCH]
    start = None
    for (i, first), (_, second) in zip(scratch, scratch[1:]):
        if [first, second] == START_MARK:
            start = i
    if start is None:
        return None
    found = []
    current = Segment(mark=0)
    # Until the end mark, or the end of the trace if the guest stopped early.
    for kind, offset, value in events[start + 2:]:
        if kind == 'parameters':
            current.parameters = offset
            continue
        if offset == OFFSET_SCRATCH:
            found.append(current)
            if value == END_MARK:
                break
            current = Segment(mark=value, dll=current.dll, dlm=current.dlm, lcr=current.lcr,
                              mcr=current.mcr)
        elif offset == OFFSET_LCR:
            current.lcr = value
            current.writes += 1
        elif offset == OFFSET_MCR:
            current.mcr = value
            current.writes += 1
        elif offset in (OFFSET_DATA, OFFSET_IER) and current.lcr is not None and current.lcr & LCR_DLAB:
            setattr(current, 'dll' if offset == OFFSET_DATA else 'dlm', value)
            current.writes += 1
        elif offset == OFFSET_DATA:
            current.sent.append(value)
    found.append(current)
    return found[1:]
