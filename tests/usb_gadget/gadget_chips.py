"""The four chips the gadget plays, each with its identity, what its
Linux driver makes it run, and the decoding of its control requests
into what it was told, as the chip's own encoding defines them: CDC's
SET_LINE_CODING and SET_CONTROL_LINE_STATE, the CP210x's SET_BAUDRATE,
SET_LINE_CTL, SET_MHS and SET_FLOW, the CH340's divisor, prescaler, LCR
and modem-control writes, the PL2303's SET_LINE_REQUEST (with its divisor
encoding), SET_CONTROL_REQUEST and flow register."""

from dataclasses import dataclass, replace

from linux_line import Driver, ErrorMarks
import usb_serial_cases

PARITY_CODES = ('none', 'odd', 'even', 'mark', 'space')   # CDC, CP210x and PL2303 alike
STOP_CODES = ('1', '1.5', '2')                            # the same


@dataclass
class Told:
    """What one case left the chip told; None where nothing was said yet."""
    mark: int = 0
    rate: float = None
    data: int = None
    parity: str = None
    stop: str = None
    dtr: bool = None
    rts: bool = None
    cts_flow: bool = False
    requests: int = 0       # control requests of any kind in this case

    def following(self, mark):
        return replace(self, mark=mark, requests=0)

    def line(self):
        return (self.data, self.parity, self.stop, self.dtr, self.rts, self.cts_flow)


def _le(data, start, size):
    return int.from_bytes(data[start:start + size], 'little')


def _cdc(told, kind, request, value, index, data):
    if kind == 0x21 and request == 0x20 and len(data) == 7:     # SET_LINE_CODING
        told.rate = _le(data, 0, 4)
        told.stop = STOP_CODES[data[4]] if data[4] < 3 else f'code {data[4]}'
        told.parity = PARITY_CODES[data[5]] if data[5] < 5 else f'code {data[5]}'
        told.data = data[6]
    elif kind == 0x21 and request == 0x22:                       # SET_CONTROL_LINE_STATE
        told.dtr, told.rts = bool(value & 1), bool(value & 2)
    else:
        return False
    return True


def _cp210x(told, kind, request, value, index, data):
    if kind != 0x41:
        return False
    if request == 0x1E and len(data) == 4:                       # SET_BAUDRATE
        told.rate = _le(data, 0, 4)
    elif request == 0x03:                                        # SET_LINE_CTL
        stop, parity = value & 0x0F, (value >> 4) & 0x0F
        told.stop = STOP_CODES[stop] if stop < 3 else f'code {stop}'
        told.parity = PARITY_CODES[parity] if parity < 5 else f'code {parity}'
        told.data = value >> 8
    elif request == 0x07:                                        # SET_MHS
        if value & 0x100:
            told.dtr = bool(value & 1)
        if value & 0x200:
            told.rts = bool(value & 2)
    elif request == 0x13 and len(data) == 16:                    # SET_FLOW
        handshake, replace_ = _le(data, 0, 4), _le(data, 4, 4)
        # DTR: 0 inactive, 1 active, 2 flow control; CTS handshake bit 3.
        told.dtr = handshake & 0x03 != 0
        told.cts_flow = bool(handshake & 0x08)
        # RTS: 0 inactive, 1 active, 2 flow control (up while there is room).
        told.rts = (replace_ >> 6) & 0x03 != 0
    else:
        return False
    return True


CH341_CLOCK = 48_000_000
CH341_DTR, CH341_RTS = 0x20, 0x40


def ch341_rate(register):
    """The rate of the divisor and prescaler register (0x1312): divisor
    0x100 - high byte, prescaler bits 0-1, factor bit 2."""
    prescaler, factor, divisor = register & 0x03, (register >> 2) & 1, 0x100 - (register >> 8)
    return CH341_CLOCK / ((1 << (12 - 3 * prescaler - factor)) * divisor)


def _ch341(told, kind, request, value, index, data):
    if kind == 0x40 and request == 0x9A and value == 0x1312:     # divisor and prescaler
        told.rate = ch341_rate(index & 0xFF7F)
    elif kind == 0x40 and request == 0x9A and value == 0x2518:   # LCR (and LCR2)
        lcr = index & 0xFF
        told.data = 5 + (lcr & 0x03)
        told.stop = '2' if lcr & 0x04 else '1'
        if not lcr & 0x08:
            told.parity = 'none'
        else:
            told.parity = {0x00: 'odd', 0x10: 'even', 0x20: 'mark', 0x30: 'space'}[lcr & 0x30]
    elif kind == 0x40 and request == 0xA4:                       # modem control, inverted
        told.dtr, told.rts = not value & CH341_DTR, not value & CH341_RTS
    else:
        return False
    return True


PL2303_DIVISOR_BASE = 12_000_000 * 32
PL2303_FLOW_REGISTER, PL2303_FLOW_MASK, PL2303_FLOW_RTS_CTS = 0, 0xF0, 0x40


def pl2303_rate(data):
    """The rate of SET_LINE_REQUEST's first four bytes: the rate itself, or
    with bit 31 set, 12 MHz * 32 / (mantissa * 4^exponent), mantissa in
    bits 0-8, exponent in bits 9-11."""
    if not data[3] & 0x80:
        return _le(data, 0, 4)
    mantissa, exponent = data[0] | (data[1] & 1) << 8, (data[1] >> 1) & 0x07
    return PL2303_DIVISOR_BASE / mantissa / 4 ** exponent


def _pl2303(told, kind, request, value, index, data):
    if kind == 0x21 and request == 0x20 and len(data) == 7:      # SET_LINE_REQUEST
        told.rate = pl2303_rate(data)
        told.stop = STOP_CODES[data[4]] if data[4] < 3 else f'code {data[4]}'
        told.parity = PARITY_CODES[data[5]] if data[5] < 5 else f'code {data[5]}'
        told.data = data[6]
    elif kind == 0x21 and request == 0x22:                       # SET_CONTROL_REQUEST
        told.dtr, told.rts = bool(value & 1), bool(value & 2)
    elif kind == 0x40 and request == 0x01 and value == PL2303_FLOW_REGISTER:
        told.cts_flow = index & PL2303_FLOW_MASK == PL2303_FLOW_RTS_CTS
    else:
        return False
    return True


@dataclass(frozen=True)
class Chip:
    family: str          # the driver, and the gadget chip's argument
    vendor: int
    product: int
    device: int          # bcdDevice
    device_class: int
    tty: str
    decode: object       # (told, type, request, value, index, data) -> line request?
    driver: Driver       # what the driver makes the chip run


def _cp2102_rate(rate):
    """CP2102: 300 baud to 1 Mbaud (AN205's table holds every standard
    rate from 300 up)."""
    return rate if 300 <= rate <= 1_000_000 else None


CHIPS = (
    # The Conexant CX93010 modem: cdc_acm takes it without a union
    # descriptor, the communications interface first, data second. The
    # driver sends bCharFormat 0 or 2 only, and nothing of flow control.
    # SERIAL_STATE's parity and framing errors are only counted; its break
    # puts a NUL marked as one.
    Chip('cdc_acm', 0x0572, 0x1321, 0x0100, 0x00, 'ttyACM0', _cdc,
         Driver(stop_at_5='2', cts_flow=False, marks=ErrorMarks(errors=False, breaks=True))),
    # CP2102; SET_LINE_CTL's stop field gets 0 or 2 from the 6.1 driver;
    # CRTSCTS sets CTS handshake in SET_FLOW.
    # Events embedded in the bulk stream mark the byte they carry; the
    # driver asks for them only while INPCK is set.
    Chip('cp210x', 0x10C4, 0xEA60, 0x0100, 0x00, 'ttyUSB0', _cp210x,
         Driver(stop_at_5='2', cts_flow=True,
                marks=ErrorMarks(errors=True, breaks=True, only_checking=True),
                rate_run=_cp2102_rate)),
    # CH340 of version 0x31 (gadget_chip.cpp): from 0x30 on the driver
    # writes the LCR, which has a two-stop-bits flag and no 1.5; no flow
    # control is programmed.
    # The driver reads nothing but the modem lines from the chip.
    Chip('ch341', 0x1A86, 0x7523, 0x0254, 0x00, 'ttyUSB0', _ch341,
         Driver(stop_at_5='2', cts_flow=False, marks=ErrorMarks(errors=False, breaks=False))),
    # PL2303 of the first type (H): device class 2 names it so. CSTOPB at
    # 5 data bits sends the 1.5 code, 2 above. CRTSCTS writes 0x40 to its
    # register 0.
    # The line status from the interrupt endpoint marks every byte of the
    # next bulk transfer.
    Chip('pl2303', 0x067B, 0x2303, 0x0300, 0x02, 'ttyUSB0', _pl2303,
         Driver(stop_at_5='1.5', cts_flow=True, marks=ErrorMarks(errors=True, breaks=True))),
)


@dataclass(frozen=True)
class ReadOnlyChip:
    """A chip played for ComRead's cases only."""
    family: str
    vendor: int
    product: int
    device: int
    device_class: int
    tty: str
    driver: Driver


# An FT232B, as the emulator's, whose status bytes the emulator cannot
# flag with an error; its line requests are the emulated one's test's.
FT232 = ReadOnlyChip('ftdi_sio', 0x0403, 0x6001, 0x0400, 0x00, 'ttyUSB0', usb_serial_cases.FT232)


def parse_log(text, chip):
    """[Told] one per case mark, each with what the chip was told by the
    end of its case; the bulk bytes, in order; and the requests nobody
    decoded (for the report)."""
    told = Told()
    cases, bulk, other = [], bytearray(), set()
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == 'case':
            cases.append(told)
            told = told.following(int(words[1]))
        elif words[0] == 'end':
            break
        elif words[0] == 'bulk':
            if words[1].startswith('U*'):
                bulk += b'U' * int(words[1][2:])
            else:
                bulk += bytes.fromhex(words[1])
        elif words[0] == 'ctl' and len(words) >= 6:
            kind, request, value, index = (int(word, 16) for word in words[1:5])
            data = bytes.fromhex(words[6]) if len(words) > 6 and not kind & 0x80 else b''
            told.requests += 1
            if not chip.decode(told, kind, request, value, index, data):
                other.add(f'{kind:02x}/{request:02x}')
    cases.append(told)
    return {case.mark: case for case in cases[1:]}, bytes(bulk), sorted(other)
