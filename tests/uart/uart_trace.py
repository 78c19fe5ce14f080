"""The emulator's trace of the UARTs, read back into the registers of the
port under test, case by case.

The trace does not say which UART a write went to. From the guest's
start mark on the guest keeps the console quiet, so every write is the
port under test's. The driver never leaves the divisor latch open between
calls, so at the mark the offsets 0 and 1 name the data and interrupt
registers."""

import re
from dataclasses import dataclass, field

import guest_trace

WRITE = re.compile(r"serial_write write addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")
PARAMETERS = re.compile(r"serial_update_parameters baudrate=(\d+) parity='(.)' data=(\d+) stop=(\d+)")

OFFSET_DATA, OFFSET_IER, OFFSET_LCR, OFFSET_MCR = 0, 1, 3, 4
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

    def following(self, mark):
        """The next case's segment: the registers stay."""
        return Segment(mark=mark, dll=self.dll, dlm=self.dlm, lcr=self.lcr, mcr=self.mcr)

    def apply(self, line):
        match = PARAMETERS.search(line)
        if match:
            self.parameters = (int(match.group(1)), match.group(2), int(match.group(3)),
                               int(match.group(4)))
            return
        match = WRITE.search(line)
        if not match:
            return
        offset, value = int(match.group(1), 16), int(match.group(2), 16)
        if offset == OFFSET_LCR:
            self.lcr = value
            self.writes += 1
        elif offset == OFFSET_MCR:
            self.mcr = value
            self.writes += 1
        elif offset in (OFFSET_DATA, OFFSET_IER) and self.lcr is not None and self.lcr & LCR_DLAB:
            setattr(self, 'dll' if offset == OFFSET_DATA else 'dlm', value)
            self.writes += 1
        elif offset == OFFSET_DATA:
            self.sent.append(value)


def segments(text):
    """One segment per case mark, each holding the registers as they stand
    at its end; None when the trace has no start mark."""
    return guest_trace.segments(text, Segment(mark=0))
