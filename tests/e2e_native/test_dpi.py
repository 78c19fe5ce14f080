"""The native panel at the screen's resolution, under Xvfb: at 192 dpi,
set as desktops set it (the Xft.dpi resource, GDK_DPI_SCALE), the panel
is twice its 96-dpi size, and so is every text on it, which stays whole
inside its control. GDK_SCALE=2 enlarges it once, not twice."""
import os
import shutil
import subprocess
import tempfile
import unittest

from panel_harness.display import TOOLS, PrivateDisplay
from panel_harness.far_end import PtyLine
from panel_harness.installed import require_tools
from panel_harness.native import NativePanel
from panel_harness.template import CONTROL_IDS as IDS
from panel_harness.template import PanelTemplate
from panel_harness.waits import TIMEOUT, wait_until

PROGRAM = os.environ["PANEL_PROGRAM"]
TEMPLATE = PanelTemplate.load(os.environ["PANEL_RESOURCES"])
SCREENSHOT_DIR = os.environ.get("SCREENSHOT_DIR")

MENU_BAR = "menu bar"
BUTTONS = ("IDCANCEL", "IDC_SEND_A", "IDC_SEND_ABC", "IDC_SEND_12345", "IDC_START", "IDC_STOP")
# A control's border and rounded corners, at 96 dpi: the text is looked
# for inside them.
BORDER = 3
# How far a length may be off twice its 96-dpi value: each is rounded on
# its own; a text's ink also by a few per cent, its glyphs hinted at each
# size.
SLACK = 2
TEXT_SLACK = 0.05


class Case:
    def __init__(self, name, resources="", environment=None):
        self.name = name
        self.resources = resources  # for xrdb
        self.environment = environment or {}


AT_96_DPI = Case("96 dpi")
AT_192_DPI = [
    Case("Xft.dpi 192", resources="Xft.dpi: 192\n"),
    Case("GDK_DPI_SCALE=2", environment={"GDK_DPI_SCALE": "2"}),
    Case("GDK_SCALE=2", environment={"GDK_SCALE": "2"}),
]


def ink_box(screenshot, box):
    """The bounding box (left, top, width, height) of the dark pixels,
    the text, within box of screenshot; None where there are none."""
    left, top, width, height = box
    found = subprocess.run(
        ["convert", screenshot, "-crop", f"{width}x{height}+{left}+{top}", "+repage",
         "-colorspace", "Gray", "-threshold", "50%", "-format", "%[fx:minima.intensity] %@", "info:"],
        capture_output=True, text=True, timeout=TIMEOUT, check=True).stdout.split()
    if float(found[0]) > 0:
        return None
    size, x, y = found[1].split("+")
    w, h = size.split("x")
    return (left + int(x), top + int(y), int(w), int(h))


class Measured:
    """A panel's window size, the insides of its controls (within their
    borders) and the boxes of their texts, all in screen pixels."""

    def __init__(self, display, panel, screenshot, scale):
        self.size = display.geometry(panel.window)[2:]
        client = panel.client
        across, down = client.width / TEMPLATE.size[0], client.height / TEMPLATE.size[1]
        places = {MENU_BAR: (0, 0, client.width, client.top)}
        for name in BUTTONS:
            x, y, w, h = TEMPLATE.controls[getattr(IDS, name)]
            places[name] = (client.left + round(x * across), client.top + round(y * down),
                            round(w * across), round(h * down))
        border = BORDER * scale
        self.insides = {name: (x + border, y + border, w - 2 * border, h - 2 * border)
                        for name, (x, y, w, h) in places.items()}

        def texts():
            panel.screenshot(screenshot)
            boxes = {name: ink_box(screenshot, inside) for name, inside in self.insides.items()}
            return boxes if None not in boxes.values() else None
        # The window is found once mapped; its texts are drawn after.
        self.texts = wait_until(texts, "a text on every button and the menu bar")


class Resolution(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = PrivateDisplay()
        cls.addClassCleanup(cls.display.stop)
        cls.work = SCREENSHOT_DIR or tempfile.mkdtemp(prefix="panel-dpi-")
        if not SCREENSHOT_DIR:
            cls.addClassCleanup(shutil.rmtree, cls.work)
        cls.at_96 = cls.measure(AT_96_DPI, 1)

    @classmethod
    def measure(cls, case, scale):
        """The panel started on the display set up as case says."""
        display = cls.display
        subprocess.run(["xrdb", "-load", "-"], input=case.resources.encode(), env=display.env,
                       timeout=TIMEOUT, check=True)
        line = PtyLine()
        # The panel takes its environment from the display's.
        plain = display.env
        display.env = dict(plain, **case.environment)
        try:
            panel = NativePanel(display, TEMPLATE, PROGRAM, line.path)
        finally:
            display.env = plain
        try:
            name = "".join(c if c.isalnum() else "_" for c in case.name)
            return Measured(display, panel, os.path.join(cls.work, f"panel_dpi_{name}.png"), scale)
        finally:
            panel.close()
            line.close()

    def assert_doubled(self, what, at_96, at_192, relative_slack=0):
        for length_96, length_192 in zip(at_96, at_192):
            self.assertLessEqual(abs(length_192 - 2 * length_96), SLACK + relative_slack * 2 * length_96,
                                 f"{what}: {at_192} is not twice {at_96}")

    def assert_whole(self, measured):
        """A text that runs into its control's border is cut off."""
        for name, (tx, ty, tw, th) in measured.texts.items():
            x, y, w, h = measured.insides[name]
            self.assertTrue(x < tx and y < ty and tx + tw < x + w and ty + th < y + h,
                            f"the text of the {name} at {(tx, ty, tw, th)} runs into the border"
                            f" of its control, inside {(x, y, w, h)}: cut off")

    def test_every_text_is_whole_at_96_dpi(self):
        self.assert_whole(self.at_96)

    def test_twice_the_size_at_192_dpi(self):
        for case in AT_192_DPI:
            with self.subTest(case.name):
                at_192 = self.measure(case, 2)
                self.assert_doubled("window size", self.at_96.size, at_192.size)
                self.assert_whole(at_192)
                for name, text in at_192.texts.items():
                    self.assert_doubled(f"text of the {name}", self.at_96.texts[name], text, TEXT_SLACK)


def setUpModule():
    require_tools((*TOOLS, "xrdb", "convert"), "the resolution tests")


if __name__ == "__main__":
    unittest.main()
