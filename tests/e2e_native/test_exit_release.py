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
presses it: clicked on an X server (Xvfb, another window in the
foreground as the panel starts, as the user's terminal is), pressed
through the accessibility interface where no test's input reaches it
(Wayland compositors, a desktop's Xwayland). The line is a socat pair of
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

from panel_harness import accessibility, desktops
from panel_harness.accessibility import AccessibilityBus, AccessiblePanel, showing_window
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


class ClickedPanel(NativePanel):
    """The panel on an X server that takes the test's input, its status
    box read through the accessibility interface, as a user reads it:
    read through the clipboard, it would take the focus and change what
    the panel draws as it ends."""

    def status(self):
        window = showing_window(TEMPLATE.caption, self.process.pid)
        return None if window is None else accessibility.status(window)


def clicked(display, line):
    """The panel on an X server that takes the test's input, and what
    clicks its 通信開始."""
    panel = ClickedPanel(display, TEMPLATE, PROGRAM, line.path)
    return panel, lambda: panel.click(IDS.IDC_START)


def pressed(display, line):
    """The panel where only the accessibility interface reaches it, and
    what presses its 通信開始 through it."""
    panel = AccessiblePanel(display, PROGRAM, TEMPLATE.caption, line.path)
    return panel, lambda: panel.press("通信開始")


class ReleaseTestCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="panel-release-")
        self.addCleanup(shutil.rmtree, self.work)

    def new_line(self):
        line = SocatLine(tempfile.mkdtemp(prefix="line-", dir=self.work))
        self.addCleanup(line.close)
        return line

    def open_with_click(self, display, line):
        """A panel on display whose 通信開始, clicked, answered 0."""
        panel = NativePanel(display, TEMPLATE, PROGRAM, line.path)
        self.addCleanup(panel.close)
        panel.click(IDS.IDC_START)
        panel.wait_status(start_status(0))
        return panel


class QuitWithThePortOpen(ReleaseTestCase):
    def test_the_next_panel_opens_the_line(self):
        display = PrivateDisplay()
        self.addCleanup(display.stop)
        line = self.new_line()
        panel = self.open_with_click(display, line)
        self.assertEqual(line.held(), HELD)
        panel.click(IDS.IDCANCEL)
        self.assertEqual(panel.exit_code(), 0)
        self.assertEqual(line.held(), [])

        following = self.open_with_click(display, line)
        following.click(IDS.IDCANCEL)
        self.assertEqual(following.exit_code(), 0)


class XServer:
    """Xvfb with a small X client in the foreground as the panel starts,
    as the terminal a user starts it from is: the panel asks for the
    window manager's hints as it gives the foreground back."""

    def __init__(self):
        self.display = PrivateDisplay()
        try:
            self.client, window = self.display.start_window("foreground-probe")
            self.display.run("xdotool", "windowfocus", "--sync", str(window))
        except BaseException:
            self.display.stop()
            raise

    def stop(self):
        self.display.stop_client(self.client)
        self.display.stop()


# Each starts a server and gives it with where its panels run: (how a
# panel is started there, the display).
def x_server():
    server = XServer()
    return server, [(clicked, server.display)]


def weston():
    compositor = PrivateWayland()
    return compositor, [(pressed, compositor)]


def desktop(start):
    """A desktop start starts, with a panel on Wayland and one through Xwayland."""
    def start_desktop():
        started = start()
        return started, [(pressed, started.wayland), (pressed, started.xwayland)]
    return start_desktop


def send_signal(number):
    def send(server, panel):
        panel.process.send_signal(number)
    return send


def destroy_window(server, panel):
    panel.display.run(WINDOW_REQUEST, "destroy", str(panel.window))


def stop_server(server, panel):
    server.stop()


# (the end, what the panel runs on, what ends it, its exit code, what its
# one line of its own says: one of these, or no line)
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
        """A panel started there whose 通信開始 answered 0."""
        panel, press_start = start(display, line)
        self.addCleanup(panel.close)
        press_start()
        wait_for_value(panel.status, start_status(0))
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
        following = self.open_with_click(self.next_display, line)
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
    require_tools((*TOOLS, "xmessage", "socat", "weston", *desktops.GnomeShell.TOOLS, *desktops.KWin.TOOLS),
                  "the release tests")
    # The session bus of AT-SPI and of the desktops.
    bus = AccessibilityBus()
    unittest.addModuleCleanup(bus.stop)


if __name__ == "__main__":
    unittest.main()
