"""The native panel on both of GTK's Linux backends: one table of actions
run on an X display (Xvfb), on a Wayland compositor (weston, headless
and with input devices) and on the desktops most users run, GNOME Shell
and KWin, each on Wayland and through its Xwayland, driven through the
accessibility interface, which works on all of them. The X11 tests with
real input are in test_panel.py."""
import os
import time
import unittest

from panel_harness import desktops, display, wayland
from panel_harness.accessibility import TOOLS as BUS_TOOLS
from panel_harness.accessibility import AccessibilityBus, AccessiblePanel
from panel_harness.far_end import PtyLine
from panel_harness.installed import require_tools
from panel_harness.template import PanelTemplate
from panel_harness.waits import wait_for_value, wait_until
from status_texts import sent_status, start_status, stop_status

PROGRAM = os.environ["PANEL_PROGRAM"]
CAPTION = PanelTemplate.load(os.environ["PANEL_RESOURCES"]).caption
SCREENSHOT_DIR = os.environ.get("SCREENSHOT_DIR")

# (what is pressed, the status it leaves, the bytes it puts on the line)
SESSION = [
    ("A", sent_status("A", 0), b""),
    ("通信開始", start_status(0), b""),
    ("通信開始", start_status(2), b""),
    ("abc", sent_status("abc", 3), b"abc"),
    ("12345", sent_status("12345", 5), b"12345"),
    ("A", sent_status("A", 1), b"A"),
    ("通信終了", stop_status(0), b""),
    ("通信終了", stop_status(1), b""),
    ("A", sent_status("A", 0), b""),
]
# The quit button and the menu item E&xit.
EXITS = ["終了", "Exit"]
PANEL_BUTTONS = {name for name, _, _ in SESSION} | {"終了"}
# A panel left alone uses next to no processor time (a core was busy
# when showing the window looped).
IDLE_SECONDS = 3.0
IDLE_CPU_SHARE = 0.05
# Start-up's tail (fonts, the accessibility bridge answering the test) is
# not idling: a loop goes on, so it shows as well after this.
SETTLE_SECONDS = 1.0


class Backend:
    """The table; a subclass starts the display (start_display), names
    where on it a panel runs (panel_display, the display itself unless a
    desktop has more than one), takes a screenshot there where it can and
    names what the panel may print there (expected_output_lines)."""

    expected_output_lines = ()
    screenshot = None

    @classmethod
    def setUpClass(cls):
        cls.display = cls.start_display()
        cls.addClassCleanup(cls.display.stop)

    def start_panel(self):
        line = PtyLine()
        self.addCleanup(line.close)
        panel = AccessiblePanel(self.panel_display(), PROGRAM, CAPTION, line.path)
        self.addCleanup(panel.close)
        return panel, line

    def panel_display(self):
        return self.display

    def check_ended_cleanly(self, panel):
        self.assertEqual(panel.exit_code(), 0)
        unexpected = [text for text in panel.output().splitlines()
                      if text.strip() and not any(part in text for part in self.expected_output_lines)]
        self.assertEqual(unexpected, [], "the panel printed something")

    def test_session_on_the_line_then_quit(self):
        panel, line = self.start_panel()
        time.sleep(SETTLE_SECONDS)
        share = panel.cpu_share(IDLE_SECONDS)
        self.assertLess(share, IDLE_CPU_SHARE, f"idle, the panel used {share:.1%} of a core")
        # The line is checked as a whole: a byte too many shows up too.
        sent = b""
        for step, (name, status, data) in enumerate(SESSION):
            with self.subTest(step=step, pressed=name):
                panel.press(name)
                wait_for_value(panel.status, status)
                sent += data
                self.assertEqual(line.wait_for_total(len(sent)), sent)
        if SCREENSHOT_DIR and self.screenshot:
            self.screenshot(os.path.join(SCREENSHOT_DIR, f"panel_on_{self.name}.png"))
        share = panel.cpu_share(IDLE_SECONDS)
        self.assertLess(share, IDLE_CPU_SHARE, f"idle after the session, {share:.1%} of a core")
        panel.press("終了")
        self.check_ended_cleanly(panel)

    def test_exits(self):
        for name in EXITS:
            with self.subTest(pressed=name):
                panel, _ = self.start_panel()
                panel.press(name)
                self.check_ended_cleanly(panel)


class ClientSideDecorations:
    """Where GTK draws the title bar itself (Wayland without server-side
    decorations)."""

    def test_close_button(self):
        # The window's × in the title bar: the one button the template
        # does not have (named in the locale's words).
        panel, _ = self.start_panel()
        (close,) = set(panel.button_names()) - PANEL_BUTTONS
        panel.press(close)
        self.check_ended_cleanly(panel)


class TakesTheForeground:
    """Where the panel becomes the active window when shown; keyboard()
    gives what presses keys there, or None where the test has no way to."""

    def test_takes_the_foreground_and_quits_with_alt_x(self):
        panel, _ = self.start_panel()
        wait_until(panel.is_active, "the panel to be the active window")
        keyboard = self.keyboard()
        if keyboard is None:
            panel.press("終了")
        else:
            keyboard.key("alt+x")
        self.check_ended_cleanly(panel)


class OnX11(Backend, unittest.TestCase):
    name = "x11"

    @staticmethod
    def start_display():
        return display.PrivateDisplay()

    def screenshot(self, path):
        self.display.screenshot(self.display.find_window(CAPTION), path)


class OnWayland(ClientSideDecorations, Backend, unittest.TestCase):
    name = "wayland"
    # weston's headless backend has no input devices, and GTK complains
    # of the missing seat at start-up.
    expected_output_lines = ("GDK_IS_SEAT (seat)", "GDK_IS_DEVICE (device)")

    @staticmethod
    def start_display():
        return wayland.PrivateWayland()

    def screenshot(self, path):
        self.display.screenshot(path)  # the whole output: weston takes no window


class OnWaylandWithInput(TakesTheForeground, OnWayland):
    """weston in a window of an X display, whose keyboard is its seat."""
    name = "wayland_with_input"
    expected_output_lines = ()

    @staticmethod
    def start_display():
        return wayland.PrivateWayland(with_input=True)

    def keyboard(self):
        return self.display.x_display


class OnXwayland(Backend):
    """A desktop's Xwayland: an X display, the window found there."""

    def panel_display(self):
        return self.display.xwayland

    def screenshot(self, path):
        x_display = self.display.xwayland
        x_display.screenshot(x_display.find_window(CAPTION), path)


# No screenshot of a Wayland window there: weston-screenshooter speaks a
# protocol of weston's own.
class OnGnome(ClientSideDecorations, TakesTheForeground, Backend, unittest.TestCase):
    name = "gnome"
    start_display = desktops.GnomeShell

    def panel_display(self):
        return self.display.wayland

    def keyboard(self):
        return self.display


class OnGnomeXwayland(TakesTheForeground, OnXwayland, unittest.TestCase):
    name = "gnome_xwayland"
    start_display = desktops.GnomeShell

    def keyboard(self):
        return self.display


# KWin decorates the window itself: GTK draws no title bar there.
class OnKWin(TakesTheForeground, Backend, unittest.TestCase):
    name = "kwin"
    start_display = desktops.KWin

    def panel_display(self):
        return self.display.wayland

    def keyboard(self):
        return None  # no tool here presses keys on KWin's Wayland seat


class OnKWinXwayland(TakesTheForeground, OnXwayland, unittest.TestCase):
    name = "kwin_xwayland"
    start_display = desktops.KWin

    def keyboard(self):
        return self.display.xwayland  # XTest, for the X programs


def setUpModule():
    require_tools((*display.TOOLS, *wayland.TOOLS, *desktops.GnomeShell.TOOLS, *desktops.KWin.TOOLS,
                   *BUS_TOOLS), "the panel tests on both backends")
    bus = AccessibilityBus()
    unittest.addModuleCleanup(bus.stop)


if __name__ == "__main__":
    unittest.main()
