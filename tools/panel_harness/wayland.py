"""A private Wayland compositor for a panel to run on: weston with a
desktop shell, in a runtime folder of its own; screenshots of its output.
Headless, it has no screen and no input devices; with input, it runs in a
window of a private X display whose keyboard and pointer become its seat."""
import glob
import os
import shutil
import subprocess
import tempfile

from .display import HEIGHT, WIDTH, PrivateDisplay
from .display_env import only_display, wayland_display_answers
from .waits import TIMEOUT, HarnessError, wait_until

TOOLS = ("weston", "weston-screenshooter")
SOCKET = "wayland-panel"


class PrivateWayland:
    def __init__(self, with_input=False):
        # libwayland wants the runtime folder private to its user: mkdtemp's 0700.
        self.runtime_dir = tempfile.mkdtemp(prefix="panel-wayland-")
        self.name = os.path.join(self.runtime_dir, SOCKET)
        self.env = only_display(XDG_RUNTIME_DIR=self.runtime_dir, WAYLAND_DISPLAY=SOCKET,
                                GDK_BACKEND="wayland")
        self.x_display = PrivateDisplay() if with_input else None
        backend = "x11" if with_input else "headless"
        # --use-pixman: the headless backend renders nothing otherwise, and
        # a screenshot would be empty. --debug lets weston-screenshooter in.
        # --idle-time=0: the shell would lock the screen after five minutes.
        self.process = subprocess.Popen(
            ["weston", f"--backend={backend}-backend.so", "--use-pixman", f"--width={WIDTH}",
             f"--height={HEIGHT}", f"--socket={SOCKET}", "--idle-time=0", "--no-config",
             "--debug", f"--log={os.path.join(self.runtime_dir, 'weston.log')}"],
            env=dict(self.env, DISPLAY=self.x_display.name) if with_input else self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(self._answers, "weston to accept connections")
        except BaseException:
            self.stop()
            raise

    def _answers(self):
        if self.process.poll() is not None:
            raise HarnessError(f"weston ended with {self.process.returncode}: {self.log()}")
        return wayland_display_answers(self.env)

    def log(self):
        try:
            with open(os.path.join(self.runtime_dir, "weston.log"), errors="replace") as text:
                return text.read().strip()
        except OSError:
            return "(no log)"

    def screenshot(self, path):
        """The whole output as weston draws it."""
        shots = tempfile.mkdtemp(dir=self.runtime_dir)
        result = subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots,
                                capture_output=True, timeout=TIMEOUT)
        taken = glob.glob(os.path.join(shots, "*.png"))
        if result.returncode != 0 or len(taken) != 1:
            raise HarnessError(f"weston-screenshooter failed: {result.stderr.decode(errors='replace')}")
        shutil.move(taken[0], path)
        return path

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(TIMEOUT)
        if self.x_display is not None:
            self.x_display.stop()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)
