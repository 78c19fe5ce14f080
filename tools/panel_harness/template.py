"""The panel's control ids and dialog template, from testpanel/resources:
the ids from resource.h, the layout from the compiled template (the .res
that the build makes of testpanel.rc), so that a click lands where the
template puts the control."""
import os
import re
import struct
from collections import namedtuple
from types import SimpleNamespace

RESOURCE_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "testpanel", "resources", "resource.h")
# Ids the panel takes from windows.h rather than resource.h.
SYSTEM_IDS = {"IDOK": 1, "IDCANCEL": 2}
PANEL_DIALOG = "DIALOG1"
RT_DIALOG = 5
DS_SETFONT = 0x40

# A client area in pixels, relative to the panel's X window.
ClientArea = namedtuple("ClientArea", "left top width height")


def read_control_ids(header=RESOURCE_HEADER):
    """The control ids by their names in resource.h, e.g. ids.IDC_START."""
    with open(header, encoding="utf-8") as text:
        defines = re.findall(r"^#define\s+(ID\w+)\s+(\d+)", text.read(), re.M)
    return SimpleNamespace(**SYSTEM_IDS, **{name: int(value) for name, value in defines})


CONTROL_IDS = read_control_ids()


def _align4(offset):
    return (offset + 3) & ~3


def _read_string(data, offset):
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def _read_name_or_ordinal(data, offset):
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0:
        return None, offset + 2
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    return _read_string(data, offset)


class PanelTemplate:
    """The dialog's caption, its size and each control's rectangle, in
    dialog units."""

    def __init__(self, caption, size, controls):
        self.caption = caption
        self.size = size  # (cx, cy)
        self.controls = controls  # id -> (x, y, cx, cy)

    @classmethod
    def load(cls, res_path, name=PANEL_DIALOG):
        """Reads dialog name out of a compiled resource file."""
        with open(res_path, "rb") as resources:
            data = resources.read()
        offset = 0
        while offset + 8 <= len(data):
            data_size, header_size = struct.unpack_from("<II", data, offset)
            header = data[offset:offset + header_size]
            res_type, position = _read_name_or_ordinal(header, 8)
            res_name, _ = _read_name_or_ordinal(header, position)
            if res_type == RT_DIALOG and res_name == name:
                return cls._decode(data[offset + header_size:offset + header_size + data_size])
            offset = _align4(offset + header_size + data_size)
        raise LookupError(f"no dialog {name} in {res_path}")

    @classmethod
    def _decode(cls, data):
        style, _, count, _, _, cx, cy = struct.unpack_from("<IIH4h", data, 0)
        _, offset = _read_name_or_ordinal(data, 18)  # menu
        _, offset = _read_name_or_ordinal(data, offset)  # class
        caption, offset = _read_string(data, offset)
        if style & DS_SETFONT:
            _, offset = _read_string(data, offset + 2)
        controls = {}
        for _ in range(count):
            offset = _align4(offset)
            _, _, x, y, w, h, control_id = struct.unpack_from("<II4hH", data, offset)
            _, offset = _read_name_or_ordinal(data, offset + 18)  # class
            _, offset = _read_name_or_ordinal(data, offset)  # title
            (extra,) = struct.unpack_from("<H", data, offset)
            offset += 2 + extra
            controls[control_id] = (x, y, w, h)
        return cls(caption, (cx, cy), controls)

    def centre(self, control_id, client):
        """The pixel at the centre of the control, for a ClientArea: the
        template's size scales to the client area's."""
        x, y, w, h = self.controls[control_id]
        cx, cy = self.size
        return (client.left + round((x + w / 2) * client.width / cx),
                client.top + round((y + h / 2) * client.height / cy))
