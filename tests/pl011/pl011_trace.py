"""The emulator's trace of the PL011's registers, read back case by case.

Only the port under test is a PL011: the guest's console and its case
marks go to a 16550, whose writes the trace names apart."""

import re
from dataclasses import dataclass, field

import guest_trace

WRITE = re.compile(r"pl011_write addr 0x([0-9a-f]+) value 0x([0-9a-f]+)")

OFFSET_DR, OFFSET_IBRD, OFFSET_FBRD, OFFSET_LCRH, OFFSET_CR = 0x00, 0x24, 0x28, 0x2C, 0x30
REGISTERS = {OFFSET_IBRD: 'ibrd', OFFSET_FBRD: 'fbrd', OFFSET_LCRH: 'lcrh', OFFSET_CR: 'cr'}


@dataclass
class Segment:
    """What one case did to the UART."""
    mark: int
    ibrd: int = None
    fbrd: int = None
    lcrh: int = None
    cr: int = None
    writes: int = 0                  # to IBRD, FBRD, LCR_H or CR
    sent: bytearray = field(default_factory=bytearray)

    def following(self, mark):
        """The next case's segment: the registers stay."""
        return Segment(mark=mark, ibrd=self.ibrd, fbrd=self.fbrd, lcrh=self.lcrh, cr=self.cr)

    def apply(self, line):
        match = WRITE.search(line)
        if not match:
            return
        offset, value = int(match.group(1), 16), int(match.group(2), 16)
        if offset in REGISTERS:
            setattr(self, REGISTERS[offset], value)
            self.writes += 1
        elif offset == OFFSET_DR:
            self.sent.append(value & 0xFF)


def segments(text):
    """One segment per case mark, each holding the registers as they stand
    at its end; None when the trace has no start mark."""
    return guest_trace.segments(text, Segment(mark=0))
