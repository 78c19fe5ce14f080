"""A panel that ends with COM1 still open leaves the line free, as the
system frees a process's ports: no exclusive mark (TIOCEXCL), no advisory
lock, no lock file, and the next panel opens it with 0. One table of the
ways it ends besides 終了: the signals that ask a program to end (Ctrl+C's
SIGINT, kill's SIGTERM, a closed terminal's SIGHUP), its window destroyed
by another X client, its display or compositor gone (Xvfb, a headless
weston, GNOME Shell and KWin with a panel on Wayland and one through
Xwayland). Each ends it within a few seconds with its exit code, and all
but the signals with a line of its own that says why. The line is a socat pair of pseudo-terminals, whose
slave keeps the mark while socat holds the master, as a bridge to a
remote port does."""
import errno
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

from panel_harness import desktops
from panel_harness.accessibility import AccessibilityBus
from panel_harness.display import TOOLS, PrivateDisplay
from panel_harness.installed import require_tools
from panel_harness.native import NativePanel
from panel_harness.template import CONTROL_IDS as IDS
from panel_harness.template import PanelTemplate
from panel_harness.waits import TIMEOUT, HarnessError, wait_until
from panel_harness.wayland import PrivateWayland
from status_texts import start_status

PROGRAM = os.environ["PANEL_PROGRAM"]
STARTED_PANEL = os.environ["STARTED_PANEL"]
PROGRAM_NAME = os.path.basename(STARTED_PANEL)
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


class StartedPanel:
    """tests/e2e_native/started_panel: the panel with 通信開始 pressed at
    start, for a display where no test can press it; status is the text
    its status box shows then."""

    def __init__(self, env, com1):
        self.process = subprocess.Popen([STARTED_PANEL], env=dict(env, SERIAL_COM1=com1),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT)
        self.status = self.process.stdout.readline().decode("cp932").strip() if ready else None

    def end(self, timeout):
        """The exit code and what it printed on its error output, once it
        ended within timeout seconds."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the panel still runs after {timeout:.0f} s") from None
        return code, self.process.stderr.read().decode(errors="replace")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()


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
        panel = NativePanel(display, TEMPLATE, PROGRAM, line.path)
        self.addCleanup(panel.close)
        panel.click(IDS.IDC_START)
        panel.wait_status(start_status(0))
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


def x_server():
    """Xvfb and the environment of a panel on it."""
    display = PrivateDisplay()
    return display, [display.env]


def weston():
    compositor = PrivateWayland()
    return compositor, [compositor.env]


def desktop(start):
    """A desktop start starts, with a panel on Wayland and one through Xwayland."""
    def start_desktop():
        started = start()
        return started, [started.wayland.env, started.xwayland.env]
    return start_desktop


def send_signal(number):
    def send(server, panel):
        panel.process.send_signal(number)
    return send


def destroy_window(display, panel):
    window = display.find_window(TEMPLATE.caption)
    display.run(WINDOW_REQUEST, "destroy", str(window))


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
    ("window destroyed", x_server, destroy_window, 1, (DESTROYED, X_ERROR)),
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

    def start_panel(self, env, line):
        panel = StartedPanel(env, line.path)
        self.addCleanup(panel.close)
        self.assertEqual(panel.status, start_status(0))
        return panel

    def check_end(self, panel, line, code, own_lines):
        """panel ended as expected, line free for the next panel."""
        ended_with, errors = panel.end(END_TIMEOUT)
        self.assertEqual(line.held(), [], (ended_with, errors))
        self.assertEqual(ended_with, code, errors)
        ours = [text for text in errors.splitlines() if text.startswith(PROGRAM_NAME + ":")]
        if own_lines:
            self.assertTrue(ours and all(any(part in text for part in own_lines) for text in ours),
                            errors)
        else:
            self.assertEqual(ours, [], errors)
        following = self.start_panel(self.next_display.env, line)
        following.process.send_signal(signal.SIGTERM)
        self.assertEqual(following.end(END_TIMEOUT)[0], 128 + signal.SIGTERM)

    def test_each_end_frees_the_line(self):
        for name, start_server, end, code, own_lines in ENDS:
            with self.subTest(name):
                server, environments = start_server()
                self.addCleanup(server.stop)
                panels = []
                for env in environments:
                    line = self.new_line()
                    panels.append((self.start_panel(env, line), line))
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
