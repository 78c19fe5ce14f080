"""An X display for a panel to run on, private (Xvfb) or a desktop's (its
Xwayland), with what the harness does there: start a window manager or
another client, find a window by its title, send pointer and key input,
ask who has the focus, take a screenshot."""
import os
import re
import subprocess

from .display_env import only_display
from .waits import TIMEOUT, HarnessError, wait_until

# What a display needs to run a panel on and drive it.
TOOLS = ("Xvfb", "xdotool", "xclip", "xwininfo", "xprop", "import")
WIDTH, HEIGHT = 1024, 768


class XDisplay:
    """An X display that env names, and what the harness does there."""

    def __init__(self, env):
        self.env = env

    def run(self, *command, check=True):
        """Runs an X tool on this display; its standard output."""
        result = subprocess.run(command, env=self.env, capture_output=True, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise HarnessError(f"{command} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode()

    def start_client(self, command):
        """Starts an X client that stays, e.g. a window manager; the
        caller ends it with stop_client."""
        return subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    @staticmethod
    def check_client(client):
        if client.poll() is not None:
            message = client.stderr.read().decode(errors="replace").strip()
            raise HarnessError(f"{client.args[0]} ended with {client.returncode}: {message}")

    @staticmethod
    def stop_client(client):
        client.kill()
        client.wait()
        client.stderr.close()

    def start_window(self, title):
        """A small X client showing a window titled title (xmessage): the
        client, for stop_client, and its window."""
        client = self.start_client(["xmessage", "-title", title, title])

        def shown():
            self.check_client(client)
            return self.search_window(title)
        try:
            return client, wait_until(shown, f"window {title!r}")
        except BaseException:
            self.stop_client(client)
            raise

    def start_window_manager(self):
        """evilwm, once it manages the display (it names
        _NET_ACTIVE_WINDOW among what it supports)."""
        # Its default font is an alias only some font packages provide;
        # every X server has "fixed" built in.
        manager = self.start_client(["evilwm", "-fn", "fixed"])

        def managing():
            self.check_client(manager)
            return "_NET_ACTIVE_WINDOW" in self.run("xprop", "-root", "_NET_SUPPORTED", check=False)
        try:
            wait_until(managing, "the window manager")
        except BaseException:
            self.stop_client(manager)
            raise
        return manager

    def _window_id(self, *command):
        result = subprocess.run(["xdotool", *command], env=self.env, capture_output=True,
                                timeout=TIMEOUT)
        ids = result.stdout.split() if result.returncode == 0 else []
        return int(ids[0]) if ids else None

    def search_window(self, title):
        """The visible window titled exactly title, or None."""
        return self._window_id("search", "--onlyvisible", "--name", f"^{re.escape(title)}$")

    def find_window(self, title):
        return wait_until(lambda: self.search_window(title), f"window {title!r}")

    def focused_window(self):
        """The X input focus: the foreground when no window manager runs."""
        return self._window_id("getwindowfocus")

    def active_window(self):
        """The window manager's _NET_ACTIVE_WINDOW."""
        return self._window_id("getactivewindow")

    def geometry(self, window):
        """(left, top, width, height) of window on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        fields = dict(re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info))
        return tuple(int(fields[key]) for key in
                     ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def click_at(self, window, x, y):
        """A pointer click at (x, y) relative to window."""
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def key(self, *keys):
        self.run("xdotool", "key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.run("xdotool", "type", "--clearmodifiers", text)

    def screenshot(self, window, path):
        self.run("import", "-window", str(window), path)
        return path


class PrivateDisplay(XDisplay):
    """Xvfb on a display number of its own."""

    # Display numbers well away from the usual fixed ones (:0, :1, :99).
    FIRST_NUMBER = 400
    NUMBERS = 200

    def __init__(self):
        first = os.getpid() % self.NUMBERS
        for offset in range(self.NUMBERS):
            number = self.FIRST_NUMBER + (first + offset) % self.NUMBERS
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            if self._start(number):
                self.name = f":{number}"
                # Only this display: GTK would take an inherited Wayland first.
                self.env = only_display(DISPLAY=self.name, GDK_BACKEND="x11")
                return
        raise HarnessError("no free display for Xvfb")

    def _start(self, number):
        """Starts Xvfb on :number; True once it accepts connections."""
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets when its last client
        # leaves, and a panel started during the reset cannot connect.
        self.process = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
             f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            ready = pipe.readline().strip()  # empty when Xvfb gave up
        if ready:
            return True
        self.process.wait(TIMEOUT)
        return False

    def stop(self):
        self.process.terminate()
        self.process.wait(TIMEOUT)
