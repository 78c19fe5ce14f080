"""A panel that ends with COM1 still open leaves the line free, as the
system frees a process's ports: no exclusive mark (TIOCEXCL), no advisory
lock, no lock file, and the next panel's 通信開始 answers 0. One table of
the ways it ends besides 終了: the signals that ask a program to end
(Ctrl+C's SIGINT, kill's SIGTERM, a closed terminal's SIGHUP), its window
destroyed by another X client right after 通信開始, its display or
compositor gone (Xvfb, a headless weston, GNOME Shell and KWin with a
panel on Wayland and one through Xwayland). Each ends the panel itself,
not a killed process, within a few seconds with its exit code, and all
but the signals with a line of its own that says why.

Every panel is the program as a user runs it, 通信開始 pressed as a user
presses it: clicked on an X server (Xvfb), pressed through the
accessibility interface where no test's input reaches it (Wayland
compositors, a desktop's Xwayland). The line is a socat pair of
pseudo-terminals, whose slave keeps the mark while socat holds the master,
as a bridge to a remote port does."""
import errno
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

from panel_harness import desktops
from panel_harness.accessibility import AccessibilityBus, AccessiblePanel
from panel_harness.display import TOOLS, PrivateDisplay
from panel_harness.installed import require_tools
from panel_harness.native import NativePanel
from panel_harness.template import CONTROL_IDS as IDS
from panel_harness.template import PanelTemplate
from panel_harness.waits import TIMEOUT, HarnessError, wait_for_value, wait_until
from panel_harness.wayland import PrivateWayland
from status_texts import start_status

PROGRAM = os.environ["PANEL_PROGRAM"]
PROGRAM_NAME = os.path.basename(PROGRAM)
TEMPLATE = PanelTemplate.load(os.environ["PANEL_RESOURCES"])
LOCK_DIR = os.environ["SERIAL_LOCK_DIR"]

WINDOW_REQUEST = os.environ["X_WINDOW_REQUEST"]

TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int)
HELD = ["exclusive mark", "advisory lock", "lock file"]
# How soon the panel is gone after what ends it.
END_TIMEOUT = 5.0
# The panel's own line on each end that is no request of the user's.
LOST = "lost the connection to the display"
X_ERROR = "X error on the display"
DESTROYED = "its window was destroyed by another program"


class SocatLine:
    """Two linked pseudo-terminals; COM1 goes to path."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "com1")
        far = os.path.join(directory, "far")
        self.process = subprocess.Popen(["socat", f"pty,link={self.path},rawer", f"pty,link={far},rawer"],
                                        stderr=subprocess.PIPE)

        def linked():
            if self.process.poll() is not None:
                raise HarnessError(f"socat ended with {self.process.returncode}:"
                                   f" {self.process.stderr.read().decode(errors='replace')}")
            return os.path.exists(self.path) and os.path.exists(far)
        wait_until(linked, "socat's pseudo-terminals")

    def held(self):
        """What keeps other programs off the line, of HELD."""
        device = os.path.realpath(self.path)
        lock_file = os.path.join(LOCK_DIR, "LCK.." + device[len("/dev/"):].replace("/", "_"))
        try:
            fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError as error:
            # The mark refuses every open but root's.
            if error.errno != errno.EBUSY:
                raise
            return ["exclusive mark (the open was refused; root sees the rest)"]
        try:
            (exclusive,) = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                locked = False
            except BlockingIOError:
                locked = True
        finally:
            os.close(fd)
        return [name for name, held in zip(HELD, (exclusive, locked, os.path.exists(lock_file))) if held]

    def close(self):
        self.process.terminate()
        self.process.wait(TIMEOUT)
        self.process.stderr.close()


def with_start_pressed(panel, press):
    """panel once press() pressed 通信開始 and its status shows the port
    opened."""
    try:
        press()
        wait_for_value(panel.status, start_status(0))
    except BaseException:
        panel.close()
        raise
    return panel


def clicked_panel(display, line):
    """The panel on an X server that takes the test's input, 通信開始
    clicked."""
    panel = NativePanel(display, TEMPLATE, PROGRAM, line.path)
    return with_start_pressed(panel, lambda: panel.click(IDS.IDC_START))


def pressed_panel(display, line):
    """The panel where only the accessibility interface reaches it,
    通信開始 pressed through it."""
    panel = AccessiblePanel(display, PROGRAM, TEMPLATE.caption, line.path)
    return with_start_pressed(panel, lambda: panel.press("通信開始"))


class ReleaseTestCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="panel-release-")
        self.addCleanup(shutil.rmtree, self.work)

    def new_line(self):
        line = SocatLine(tempfile.mkdtemp(prefix="line-", dir=self.work))
        self.addCleanup(line.close)
        return line


class QuitWithThePortOpen(ReleaseTestCase):
    def start_panel(self, display, line):
        panel = clicked_panel(display, line)
        self.addCleanup(panel.close)
        return panel

    def test_the_next_panel_opens_the_line(self):
        display = PrivateDisplay()
        self.addCleanup(display.stop)
        line = self.new_line()
        panel = self.start_panel(display, line)
        self.assertEqual(line.held(), HELD)
        panel.click(IDS.IDCANCEL)
        self.assertEqual(panel.exit_code(), 0)
        self.assertEqual(line.held(), [])

        following = self.start_panel(display, line)
        following.click(IDS.IDCANCEL)
        self.assertEqual(following.exit_code(), 0)


# Each starts a server and gives it with where its panels run: (how a
# panel is started there, the display).
def x_server():
    display = PrivateDisplay()
    return display, [(clicked_panel, display)]


def weston():
    compositor = PrivateWayland()
    return compositor, [(pressed_panel, compositor)]


def desktop(start):
    """A desktop start starts, with a panel on Wayland and one through Xwayland."""
    def start_desktop():
        started = start()
        return started, [(pressed_panel, started.wayland), (pressed_panel, started.xwayland)]
    return start_desktop


def send_signal(number):
    def send(server, panel):
        panel.process.send_signal(number)
    return send


def destroy_window(display, panel):
    display.run(WINDOW_REQUEST, "destroy", str(panel.window))


def stop_server(server, panel):
    server.stop()


# (the end, what the panel runs on, what ends it, its exit code, the lines
# of its own it may print: one of them, or none)
ENDS = [
    ("SIGINT", x_server, send_signal(signal.SIGINT), 128 + signal.SIGINT, ()),
    ("SIGTERM", x_server, send_signal(signal.SIGTERM), 128 + signal.SIGTERM, ()),
    ("SIGHUP", x_server, send_signal(signal.SIGHUP), 128 + signal.SIGHUP, ()),
    # The notice of the destruction or an X error about the window, whichever
    # comes first.
    ("window destroyed right after 通信開始", x_server, destroy_window, 1, (DESTROYED, X_ERROR)),
    ("X server stopped", x_server, stop_server, 1, (LOST,)),
    ("weston stopped", weston, stop_server, 1, (LOST,)),
    # Under Xwayland the lost connection, or on the way to it an X error or
    # the window going with the ending Xwayland.
    ("GNOME Shell stopped", desktop(desktops.GnomeShell), stop_server, 1, (LOST, X_ERROR, DESTROYED)),
    ("KWin stopped", desktop(desktops.KWin), stop_server, 1, (LOST, X_ERROR, DESTROYED)),
]


class EveryEnd(ReleaseTestCase):
    @classmethod
    def setUpClass(cls):
        # Where each next panel opens the line.
        cls.next_display = PrivateDisplay()
        cls.addClassCleanup(cls.next_display.stop)

    def start_panel(self, start, display, line):
        panel = start(display, line)
        self.addCleanup(panel.close)
        return panel

    def check_end(self, panel, line, code, own_lines):
        """panel ended as expected, line free for the next panel."""
        try:
            # Its own exit code: a panel killed by a signal has none.
            ended_with = panel.process.wait(END_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the panel still runs after {END_TIMEOUT:.0f} s") from None
        output = panel.output()
        self.assertEqual(line.held(), [], (ended_with, output))
        self.assertEqual(ended_with, code, output)
        ours = [text for text in output.splitlines() if text.startswith(PROGRAM_NAME + ":")]
        if own_lines:
            self.assertTrue(len(ours) == 1 and any(part in ours[0] for part in own_lines), output)
        else:
            self.assertEqual(ours, [], output)
        following = self.start_panel(clicked_panel, self.next_display, line)
        following.click(IDS.IDCANCEL)
        self.assertEqual(following.exit_code(), 0)

    def test_each_end_frees_the_line(self):
        for name, start_server, end, code, own_lines in ENDS:
            with self.subTest(name):
                server, places = start_server()
                self.addCleanup(server.stop)
                panels = []
                for start, display in places:
                    line = self.new_line()
                    panels.append((self.start_panel(start, display, line), line))
                    self.assertEqual(line.held(), HELD)
                for panel, _ in panels:
                    end(server, panel)
                for panel, line in panels:
                    self.check_end(panel, line, code, own_lines)


def setUpModule():
    require_tools((*TOOLS, "socat", "weston", *desktops.GnomeShell.TOOLS, *desktops.KWin.TOOLS),
                  "the release tests")
    # The desktops' session bus.
    bus = AccessibilityBus()
    unittest.addModuleCleanup(bus.stop)


if __name__ == "__main__":
    unittest.main()
