"""A panel that ends with COM1 still open leaves the line free, as the
system frees a process's ports: no exclusive mark (TIOCEXCL), no advisory
lock, no lock file, and the next panel opens it with 0. It ends by 終了,
or because its display or compositor went away: Xvfb, or a headless
weston under the Wayland backend. The line is a socat pair of
pseudo-terminals, whose slave keeps the mark while socat holds the
master, as a bridge to a remote port does."""
import errno
import fcntl
import os
import select
import shutil
import struct
import subprocess
import tempfile
import unittest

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
TEMPLATE = PanelTemplate.load(os.environ["PANEL_RESOURCES"])
LOCK_DIR = os.environ["SERIAL_LOCK_DIR"]

TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int)
HELD = ["exclusive mark", "advisory lock", "lock file"]
# How GTK ends a program that lost its display, and ours with it.
LOST_DISPLAY_EXIT = 1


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

    def end(self):
        """The exit code and what it printed on its error output."""
        code = self.process.wait(TIMEOUT)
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


class DisplayGone(ReleaseTestCase):
    def x_server(self):
        display = PrivateDisplay()
        return display, dict(display.env, GDK_BACKEND="x11")

    def wayland_compositor(self):
        compositor = PrivateWayland()
        return compositor, compositor.env

    def start_panel(self, start_server, line):
        """The started panel on a server start_server starts; both."""
        server, env = start_server()
        self.addCleanup(server.stop)
        panel = StartedPanel(env, line.path)
        self.addCleanup(panel.close)
        self.assertEqual(panel.status, start_status(0))
        return panel, server

    def test_the_line_is_free_after_the_display(self):
        for start_server in (self.x_server, self.wayland_compositor):
            with self.subTest(start_server.__name__):
                line = self.new_line()
                panel, server = self.start_panel(start_server, line)
                self.assertEqual(line.held(), HELD)
                server.stop()
                code, errors = panel.end()
                self.assertEqual(line.held(), [], (code, errors))
                self.assertEqual(code, LOST_DISPLAY_EXIT, errors)
                self.assertIn("lost the connection to the display", errors)
                self.start_panel(start_server, line)


def setUpModule():
    require_tools((*TOOLS, "socat", "weston"), "the release tests")


if __name__ == "__main__":
    unittest.main()
