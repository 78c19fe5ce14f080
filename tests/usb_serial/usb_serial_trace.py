"""The emulator's trace of the FT232 (`-trace 'usb_serial_*'`), read back
case by case into what the chip was last sent. The vendor requests are
shown as (request type << 8 | request) and their value; the flow control
request's index, which carries the flow, the emulator shows apart."""

import re
from dataclasses import dataclass, replace

import guest_trace

CONTROL = re.compile(r'usb_serial_handle_control dev \S+ got control 0x([0-9a-f]+), '
                     r'value 0x([0-9a-f]+)')
BAUD = re.compile(r'usb_serial_set_baud dev \S+ baud rate (\d+)')
FLOW = re.compile(r'usb_serial_set_flow_control dev \S+ flow control (\d+)')
XON_XOFF = re.compile(r'usb_serial_set_xonxoff dev \S+ xon 0x([0-9a-f]+) xoff 0x([0-9a-f]+)')
UNSUPPORTED = re.compile(r'usb_serial_unsupported_(\w+)')

# Vendor requests, host to device.
SET_MODEM_CTRL, SET_FLOW_CTRL, SET_BAUD_RATE, SET_DATA = 0x4001, 0x4002, 0x4003, 0x4004
LINE_REQUESTS = (SET_MODEM_CTRL, SET_FLOW_CTRL, SET_BAUD_RATE, SET_DATA)
MODEM_CHANGE_SHIFT = 8


@dataclass
class Segment:
    """What one case sent to the chip, and the state it left."""
    mark: int
    speed: int = None
    data: int = None
    modem: int = 0
    flow: int = None
    xon_xoff: tuple = None
    requests: int = 0          # line requests in this case
    unsupported: tuple = ()    # what the emulator refused in this case

    def following(self, mark):
        """The next case's segment: what the chip was sent stays."""
        return replace(self, mark=mark, requests=0, unsupported=())

    def apply(self, line):
        match = CONTROL.search(line)
        if match:
            request, value = int(match.group(1), 16), int(match.group(2), 16)
            self.requests += request in LINE_REQUESTS
            if request == SET_DATA:
                self.data = value
            elif request == SET_MODEM_CTRL:
                changed = value >> MODEM_CHANGE_SHIFT
                self.modem = (self.modem & ~changed) | (value & changed)
            return
        for pattern, name in ((BAUD, 'speed'), (FLOW, 'flow')):
            match = pattern.search(line)
            if match:
                setattr(self, name, int(match.group(1)))
                return
        match = XON_XOFF.search(line)
        if match:
            self.xon_xoff = (int(match.group(1), 16), int(match.group(2), 16))
            return
        match = UNSUPPORTED.search(line)
        if match:
            self.unsupported += (match.group(1),)


def segments(text):
    """One segment per case mark, each holding what the chip was last sent
    at its end; None when the trace has no start mark."""
    return guest_trace.segments(text, Segment(mark=0))
