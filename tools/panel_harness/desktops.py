"""The desktops most Linux users run, private and headless, for a panel to
run on: GNOME Shell and KDE's KWin, each a Wayland compositor with an
Xwayland for X11 programs (wayland.env and xwayland.env name one or the
other, xwayland is an XDisplay). Each runs on the session bus of this process's environment,
which the caller makes a private one (accessibility.AccessibilityBus),
with its settings, data and cache in a folder of its own.

What they need that a user's session gives them:
- GNOME Shell gives up at start without a system bus, even with no logind
  on it: it gets a private bus as a stand-in. Without a user's systemd it
  starts ibus-daemon itself, through a callback into its JavaScript in
  the forked child before the exec, and about one start in four hangs
  there for good: a start whose fork is still GNOME Shell seconds later
  is ended and made again. It starts in the overview,
  where no window is active; Escape, pressed on a virtual keyboard of its
  remote desktop interface, leaves it. That keyboard stays: without one
  no Wayland window becomes active. Its Xwayland admits only clients with
  the authority file it was given (XAUTHORITY).
- KWin's binary carries a file capability (cap_sys_resource) that a
  container's bounding set may lack, and the kernel then refuses to run
  it: a copy without the capability runs.
Each takes the first free X display number for its Xwayland: the display
and the authority file are read from Xwayland's command line."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

from .accessibility import private_bus
from .display import XDisplay
from .display_env import only_display, wayland_display_answers, x_display_answers
from .waits import TIMEOUT, HarnessError, wait_until

SOCKET = "wayland-panel"
WIDTH, HEIGHT = 1280, 800
# A compositor's start-up on a busy machine, software-rendered (it takes
# a few seconds on an idle one).
START_TIMEOUT = 90.0


class WaylandDisplay:
    """The compositor's Wayland display: env names it alone."""

    def __init__(self, env):
        self.env = env


def _children(parent, program):
    """{process id: command line} of parent's children running program."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent_id = int(stat.read().rpartition(")")[2].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().decode(errors="replace").split("\0")
        except OSError:
            continue  # gone meanwhile
        if parent_id == parent and os.path.basename(arguments[0]) == program:
            found[int(entry)] = arguments
    return found


class StartHung(HarnessError):
    """The compositor hung in its start-up, as it now and then does."""


class Desktop:
    """A compositor started with command, its environment extended by
    extra_env; stop() ends it."""

    name = "compositor"

    def __init__(self, command, **extra_env):
        self.runtime_dir = tempfile.mkdtemp(prefix="panel-desktop-")
        home = {f"XDG_{kind}_HOME": os.path.join(self.runtime_dir, kind.lower())
                for kind in ("CONFIG", "DATA", "CACHE")}
        self.env = only_display(XDG_RUNTIME_DIR=self.runtime_dir, **home, **extra_env)
        self.wayland = WaylandDisplay(only_display(XDG_RUNTIME_DIR=self.runtime_dir,
                                                WAYLAND_DISPLAY=SOCKET, GDK_BACKEND="wayland"))
        self.xwayland = None
        self._log = open(os.path.join(self.runtime_dir, "compositor.log"), "wb")
        # A group of its own: what it started goes with it (Xwayland, a
        # child that hung before its exec).
        self.process = subprocess.Popen(command, env=self.env, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self._waiting_for = "its Wayland display"
        try:
            wait_until(self._ready, f"{self.name} to accept connections", START_TIMEOUT)
        except StartHung:
            self._stop_compositor()
            raise
        except HarnessError as error:
            log = self.log()
            self._stop_compositor()
            raise HarnessError(f"{error} (still waiting for {self._waiting_for}): {log}") from None
        except BaseException:
            self._stop_compositor()
            raise

    def _ready(self):
        if self.process.poll() is not None:
            raise HarnessError(f"{self.name} ended with {self.process.returncode}: {self.log()}")
        self.check_start()
        if not wayland_display_answers(self.wayland.env):
            return False
        self._waiting_for = "its Xwayland"
        arguments = next(iter(_children(self.process.pid, "Xwayland").values()), None)
        display = next((word for word in arguments or () if word.startswith(":")), None)
        if display is None or not x_display_answers(display):
            return False
        self._waiting_for = "the rest of its start-up"
        x_env = {"DISPLAY": display, "GDK_BACKEND": "x11"}
        if "-auth" in arguments:
            x_env["XAUTHORITY"] = arguments[arguments.index("-auth") + 1]
        self.xwayland = XDisplay(only_display(**x_env))
        return self.started()

    def check_start(self):
        """Raises StartHung where the start-up is known to have hung."""

    def started(self):
        """Whether the compositor is ready once it takes connections."""
        return True

    def log(self):
        """The end of what the compositor printed."""
        try:
            with open(os.path.join(self.runtime_dir, "compositor.log"), errors="replace") as text:
                return text.read().strip()[-4000:]
        except OSError:
            return "(no log)"

    def stop(self):
        self._stop_compositor()

    def _stop_compositor(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(TIMEOUT)
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # the group ended with it
        self._log.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


# GNOME Shell's starts, where one hangs; how long its fork may take to
# become another program (a few milliseconds on an idle machine).
START_ATTEMPTS = 5
HUNG_FORK_SECONDS = 5.0

# X keysyms of the keys the tests press; a letter is its own.
KEYSYMS = {"alt": 0xffe9, "Escape": 0xff1b}


def _gio():
    # Debian's python3-gi, as for AT-SPI.
    from gi.repository import Gio, GLib
    return Gio, GLib


class GnomeShell(Desktop):
    name = "GNOME Shell"
    TOOLS = ("gnome-shell", "Xwayland", "dbus-daemon")
    SHELL = ("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell")
    REMOTE_DESKTOP = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")

    def __init__(self):
        self.system_bus, address = private_bus()
        self.connection = None
        self.keyboard = None
        try:
            for attempt in range(1, START_ATTEMPTS + 1):
                self._forks = {}
                try:
                    super().__init__(["gnome-shell", "--headless", "--wayland",
                                      f"--wayland-display={SOCKET}", f"--virtual-monitor={WIDTH}x{HEIGHT}"],
                                     DBUS_SYSTEM_BUS_ADDRESS=address, GSETTINGS_BACKEND="memory")
                    break
                except StartHung:
                    if attempt == START_ATTEMPTS:
                        raise
            self.key("Escape")
            wait_until(lambda: not self._overview_shown(), "GNOME Shell to leave the overview")
        except BaseException:
            self.stop()
            raise

    def check_start(self):
        """A fork of GNOME Shell that is still GNOME Shell seconds later
        hung before its exec, and the shell waits on it for good."""
        now = time.monotonic()
        forks = _children(self.process.pid, "gnome-shell")
        self._forks = {fork: self._forks.get(fork, now) for fork in forks}
        if any(now - seen > HUNG_FORK_SECONDS for seen in self._forks.values()):
            raise StartHung(f"GNOME Shell hung starting a program: {self.log()}")

    def _call(self, name, path, interface, method, arguments=None):
        Gio, _ = _gio()
        # Kept: GLib drops the shared connection with its last reference,
        # and the keyboard session with it. The bus ending first must not
        # end this process (GLib's default for the shared connection).
        if self.connection is None:
            self.connection = Gio.bus_get_sync(Gio.BusType.SESSION)
            self.connection.set_exit_on_close(False)
        return self.connection.call_sync(name, path, interface, method, arguments, None,
                                         Gio.DBusCallFlags.NONE, int(TIMEOUT * 1000), None).unpack()

    def _overview_shown(self):
        _, GLib = _gio()
        name, path, interface = self.SHELL
        (shown,) = self._call(name, path, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (interface, "OverviewActive")))
        return shown

    def started(self):
        """The shell is up once it shows its overview, as it does when its
        start-up is over; then the keyboard."""
        _, GLib = _gio()
        try:
            if not self._overview_shown():
                return False
        except GLib.Error:
            return False
        # The session, and its keyboard, last as long as this connection.
        name, path = self.REMOTE_DESKTOP
        (self.keyboard,) = self._call(name, path, name, "CreateSession")
        self._call(name, self.keyboard, name + ".Session", "Start")
        return True

    def key(self, *keys):
        """Presses each of keys, e.g. "Escape" or "alt+x", on the keyboard."""
        _, GLib = _gio()
        name, _ = self.REMOTE_DESKTOP
        for combination in keys:
            syms = [KEYSYMS.get(part, ord(part[0])) for part in combination.split("+")]
            for sym, pressed in [(sym, True) for sym in syms] + [(sym, False) for sym in reversed(syms)]:
                self._call(name, self.keyboard, name + ".Session", "NotifyKeyboardKeysym",
                           GLib.Variant("(ub)", (sym, pressed)))

    def stop(self):
        if hasattr(self, "process"):
            super().stop()
        self.connection = None
        self.system_bus.terminate()
        self.system_bus.wait(TIMEOUT)


class KWin(Desktop):
    name = "KWin"
    TOOLS = ("kwin_wayland", "Xwayland", "dbus-daemon")

    def __init__(self):
        runtime_dir = tempfile.mkdtemp(prefix="panel-kwin-")
        # shutil.copy copies the permission bits, not the capability.
        self.binary_dir = runtime_dir
        binary = shutil.copy(shutil.which("kwin_wayland"), runtime_dir)
        try:
            super().__init__([binary, "--virtual", "--xwayland", f"--socket={SOCKET}",
                              f"--width={WIDTH}", f"--height={HEIGHT}", "--no-lockscreen",
                              "--no-global-shortcuts", "--no-kactivities"])
        except BaseException:
            shutil.rmtree(runtime_dir, ignore_errors=True)
            raise

    def stop(self):
        super().stop()
        shutil.rmtree(self.binary_dir, ignore_errors=True)
