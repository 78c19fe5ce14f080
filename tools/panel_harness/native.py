"""The native panel: the Linux program itself on the private display,
its status box read back through the clipboard."""
import os
import re
import subprocess
import time

from .panel import Panel
from .template import CONTROL_IDS, ClientArea
from .waits import TIMEOUT, HarnessError, wait_until

CLIPBOARD_SENTINEL = "\x01clipboard-sentinel\x01"


def exit_status(returncode):
    """A shell's view of it: 128 + the signal for a killed program."""
    return 128 - returncode if returncode < 0 else returncode


class NativeProcess:
    """The program running on display (its env names the display), COM1
    on com1 (a path)."""

    def __init__(self, display, program, com1):
        self.display = display
        self.process = subprocess.Popen([program], env=dict(display.env, SERIAL_COM1=com1),
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def check_running(self):
        if self.process.poll() is not None:
            raise HarnessError(f"the panel ended with {self.process.returncode} before showing:"
                               f" {self.output()}")

    def cpu_share(self, seconds):
        """The share of one core the program used over the next seconds
        (user and system time, from /proc)."""
        def cpu_time():
            with open(f"/proc/{self.process.pid}/stat") as stat:
                # Fields 14 and 15, counted after the command's closing parenthesis.
                utime, stime = stat.read().rpartition(")")[2].split()[11:13]
            return (int(utime) + int(stime)) / os.sysconf("SC_CLK_TCK"), time.monotonic()
        used_before, before = cpu_time()
        time.sleep(seconds)
        used_after, after = cpu_time()
        return (used_after - used_before) / (after - before)

    def exit_code(self):
        return exit_status(self.process.wait(TIMEOUT))

    def output(self):
        if self.process.poll() is None:
            return ""
        return self.process.stdout.read().decode(errors="replace").strip()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(TIMEOUT)
        self.process.stdout.close()


class NativePanel(NativeProcess, Panel):
    """The program with its X window up, driven by X input."""

    def __init__(self, display, template, program, com1):
        Panel.__init__(self, display, template)
        NativeProcess.__init__(self, display, program, com1)
        try:
            wait_until(self._shown, f"window {template.caption!r}")
            self.client = wait_until(self._client_area, "the client area")
        except BaseException:
            self.close()
            raise

    def _shown(self):
        self.check_running()
        return self.display.search_window(self.template.caption)

    def _client_area(self):
        """The child window as wide as the window, below the menu bar."""
        width = self.display.geometry(self.window)[2]
        tree = self.display.run("xwininfo", "-children", "-id", str(self.window))
        for w, h, x, y in re.findall(r"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+", tree):
            if int(w) == width and int(y) > 0:
                return ClientArea(int(x), int(y), int(w), int(h))
        return None

    def status(self):
        """The status box's text: select all, copy, read the clipboard. A
        sentinel owner first tells a fresh copy from an old one."""
        subprocess.run(["xclip", "-selection", "clipboard", "-i"],
                       input=CLIPBOARD_SENTINEL.encode(), env=self.display.env,
                       timeout=TIMEOUT, check=True)
        self.click(CONTROL_IDS.IDC_STATUS)
        self.display.key("ctrl+a", "ctrl+c")

        def copied():
            text = self.display.run("xclip", "-o", "-selection", "clipboard", check=False)
            return None if text in (CLIPBOARD_SENTINEL, "") else text
        return wait_until(copied, "the copied text")
