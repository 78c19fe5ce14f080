"""The native panel: the Linux program itself on the private display,
its status box read back through the clipboard."""
import re
import subprocess

from .panel import Panel
from .template import CONTROL_IDS, ClientArea
from .waits import TIMEOUT, HarnessError, wait_until

CLIPBOARD_SENTINEL = "\x01clipboard-sentinel\x01"


def exit_status(returncode):
    """A shell's view of it: 128 + the signal for a killed program."""
    return 128 - returncode if returncode < 0 else returncode


class NativePanel(Panel):
    """The program started with COM1 on com1 (a path), its window up."""

    def __init__(self, display, template, program, com1):
        super().__init__(display, template)
        env = dict(display.env, SERIAL_COM1=com1)
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        try:
            wait_until(self._shown, f"window {template.caption!r}")
            self.client = wait_until(self._client_area, "the client area")
        except BaseException:
            self.close()
            raise

    def _shown(self):
        if self.process.poll() is not None:
            raise HarnessError(f"the panel ended with {self.process.returncode} before showing:"
                               f" {self.output()}")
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
