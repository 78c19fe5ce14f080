"""End-to-end tests of the native panel: real X input on the program
under Xvfb, COM1 on a pseudo-terminal whose far end the tests read."""
import os
import unittest

from panel_harness.display import TOOLS, PrivateDisplay
from panel_harness.far_end import PtyLine
from panel_harness.installed import require_tools
from panel_harness.native import NativePanel
from panel_harness.template import CONTROL_IDS as IDS
from panel_harness.template import PanelTemplate
from panel_harness.waits import wait_until
from status_texts import sent_status, start_status, stop_status

PROGRAM = os.environ["PANEL_PROGRAM"]
TEMPLATE = PanelTemplate.load(os.environ["PANEL_RESOURCES"])
WINDOW_REQUEST = os.environ["X_WINDOW_REQUEST"]
SCREENSHOT_DIR = os.environ.get("SCREENSHOT_DIR")


class PanelTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = PrivateDisplay()
        # A class cleanup also runs when setUpClass fails later on; a
        # server left behind would keep ctest waiting on its output.
        cls.addClassCleanup(cls.display.stop)

    def start_panel(self, com1=None):
        line = None
        if com1 is None:
            line = PtyLine()
            self.addCleanup(line.close)
            com1 = line.path
        panel = NativePanel(self.display, TEMPLATE, PROGRAM, com1)
        self.addCleanup(panel.close)
        return panel, line

    def command(self, panel, control_id, expected_status):
        panel.click(control_id)
        panel.wait_status(expected_status)


class Commands(PanelTestCase):
    def test_session_on_the_line(self):
        panel, line = self.start_panel()

        self.command(panel, IDS.IDC_SEND_A, sent_status("A", 0))
        self.assertEqual(line.wait_for_total(0), b"", "nothing is sent before the port is open")

        self.command(panel, IDS.IDC_START, start_status(0))
        if SCREENSHOT_DIR:
            panel.screenshot(os.path.join(SCREENSHOT_DIR, "panel_after_start.png"))
        self.command(panel, IDS.IDC_START, start_status(2))

        # The line is checked as a whole: a byte too many shows up too.
        sent = b""
        for control_id, data in [(IDS.IDC_SEND_ABC, b"abc"), (IDS.IDC_SEND_12345, b"12345"),
                                 (IDS.IDC_SEND_A, b"A")]:
            with self.subTest(data=data):
                self.command(panel, control_id, sent_status(data.decode(), len(data)))
                sent += data
                self.assertEqual(line.wait_for_total(len(sent)), sent)

        self.command(panel, IDS.IDC_STOP, stop_status(0))
        self.command(panel, IDS.IDC_STOP, stop_status(1))
        self.command(panel, IDS.IDC_SEND_A, sent_status("A", 0))
        self.assertEqual(line.wait_for_total(len(sent)), sent)

        panel.click(IDS.IDCANCEL)
        self.assertEqual(panel.exit_code(), 0)

    def test_open_fails_without_the_device(self):
        missing = os.path.join(os.environ.get("TMPDIR", "/tmp"), "no-such-serial-device")
        panel, _ = self.start_panel(com1=missing)
        self.command(panel, IDS.IDC_START, start_status(3))


class StatusBox(PanelTestCase):
    def test_typed_text_stays_until_the_next_command(self):
        panel, _ = self.start_panel()
        self.command(panel, IDS.IDC_STOP, stop_status(1))
        panel.click(IDS.IDC_STATUS)
        self.display.key("ctrl+a")
        self.display.type_text("typed here")
        panel.wait_status("typed here")
        self.command(panel, IDS.IDC_START, start_status(0))

    def test_tab_walks_the_controls_in_template_order(self):
        # Template order around the status box: ... 12345, status box,
        # 通信開始, 通信終了 (on screen, A comes after the status box).
        # Reading the box puts the focus back on it.
        panel, line = self.start_panel()
        panel.click(IDS.IDC_STATUS)
        self.display.key("Tab", "space")
        panel.wait_status(start_status(0))
        self.display.key("shift+Tab", "space")
        panel.wait_status(sent_status("12345", 5))
        self.assertEqual(line.wait_for_total(5), b"12345")
        self.display.key("Tab", "Tab", "space")
        panel.wait_status(stop_status(0))


class Layout(PanelTestCase):
    def test_client_area_is_the_template_in_whole_base_units(self):
        panel, _ = self.start_panel()
        cx, cy = TEMPLATE.size
        width, height = panel.client.width, panel.client.height
        base_x = [b for b in range(4, 20) if (cx * b * 2 + 4) // 8 == width]
        base_y = [b for b in range(8, 30) if (cy * b * 2 + 8) // 16 == height]
        self.assertTrue(base_x and base_y, f"client area {width}x{height} is not {cx}x{cy} dialog units")
        self.assertGreater(panel.client.top, 0, "the menu bar sits above the client area")

    def test_fixed_size_and_centred(self):
        panel, _ = self.start_panel()
        hints = self.display.run("xprop", "-id", str(panel.window), "WM_NORMAL_HINTS")
        minimum = [int(v) for v in hints.split("minimum size:")[1].split()[:3:2]]
        maximum = [int(v) for v in hints.split("maximum size:")[1].split()[:3:2]]
        self.assertEqual(minimum, maximum)
        left, top, width, height = self.display.geometry(panel.window)
        self.assertLessEqual(abs(2 * left + width - 1024), 2)
        self.assertLessEqual(abs(2 * top + height - 768), 2)


class Exits(PanelTestCase):
    def exits_cleanly(self, action):
        panel, _ = self.start_panel()
        action(panel)
        self.assertEqual(panel.exit_code(), 0)
        self.assertNotIn("CRITICAL", panel.output())

    def test_quit_button(self):
        self.exits_cleanly(lambda panel: panel.click(IDS.IDCANCEL))

    def test_alt_x(self):
        self.exits_cleanly(lambda panel: self.display.key("alt+x"))

    def test_menu_item_clicked(self):
        # The menu bar spans the window above the client area; its only
        # item starts at the left edge.
        self.exits_cleanly(lambda panel: panel.click_at(panel.client.top // 2, panel.client.top // 2))

    def test_close_request(self):
        self.exits_cleanly(lambda panel: self.display.run(WINDOW_REQUEST, "close", str(panel.window)))


class Foreground(PanelTestCase):
    """Without a window manager the foreground is the X input focus."""

    def foreground(self):
        return self.display.focused_window()

    def activate(self, window):
        self.display.run("xdotool", "windowfocus", "--sync", str(window))

    def test_previous_window_is_foreground_again_after_the_panel(self):
        # A small X client is in the foreground before the panel starts.
        probe, probe_window = self.display.start_window("foreground-probe")
        self.addCleanup(self.display.stop_client, probe)
        self.activate(probe_window)
        wait_until(lambda: self.foreground() == probe_window, "the probe window in the foreground")

        panel, _ = self.start_panel()
        wait_until(lambda: self.foreground() == panel.window, "the panel in the foreground")
        panel.click(IDS.IDCANCEL)
        self.assertEqual(panel.exit_code(), 0)
        wait_until(lambda: self.foreground() == probe_window, "the probe window in the foreground again")


class ForegroundWithWindowManager(Foreground):
    """Under a window manager the foreground is its _NET_ACTIVE_WINDOW."""

    @classmethod
    def setUpClass(cls):
        require_tools(["evilwm"], "the foreground under a window manager")
        super().setUpClass()
        manager = cls.display.start_window_manager()
        cls.addClassCleanup(cls.display.stop_client, manager)

    def foreground(self):
        return self.display.active_window()

    def activate(self, window):
        self.display.run("xdotool", "windowactivate", "--sync", str(window))


def setUpModule():
    require_tools((*TOOLS, "xmessage"), "the panel tests")


if __name__ == "__main__":
    unittest.main()
