"""The Windows panel under Wine: which build and Wine to use, the prefix
and its COM1 wiring, and the driver program (tests/e2e_wine/driver) that
starts the panel and works it from inside Wine."""
import functools
import os
import select
import shutil
import subprocess
import time

from .display import PrivateDisplay
from .panel import Panel
from .template import ClientArea
from .waits import TIMEOUT, HarnessError, wait_until

WINE_DIR = "/usr/lib/wine"
WINESERVER = os.path.join(WINE_DIR, "wineserver")
PORTS_KEY = r"HKLM\Software\Wine\Ports"
FONT_REPLACEMENTS_KEY = r"HKCU\Software\Wine\Fonts\Replacements"
# The dialog font of the template, and the installed face that stands in.
DIALOG_FONT = "ＭＳ Ｐゴシック"
DIALOG_FONT_STAND_IN = "IPAPGothic"
LOCALE = "ja_JP.UTF-8"
# Status texts travel through the ANSI API, in the panel's code page.
ANSI_CODE_PAGE = "cp932"
# Wine drops a Ports value longer than this (in bytes of the Unix code page)
# and gives COM1 to the host's first serial port instead.
MAX_PORT_PATH_BYTES = 255
# The kernel's console devices, e.g. ttyS0 on a VM.
CONSOLES = "/sys/class/tty/console/active"


def is_console(device):
    """Whether device is (a link to) one of the kernel's console devices."""
    try:
        with open(CONSOLES) as active:
            consoles = ["/dev/" + name for name in active.read().split()]
        device_id = os.stat(device).st_rdev
    except OSError:
        return False
    return any(os.path.exists(console) and os.stat(console).st_rdev == device_id
               for console in consoles)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def cp932(text):
    return text.encode(ANSI_CODE_PAGE)


def host_runs_32bit_wine():
    try:
        probe = subprocess.run([os.path.join(WINE_DIR, "wine"), "--version"],
                               capture_output=True, timeout=30)
    except OSError:
        return False
    return probe.returncode == 0


def host_arch():
    """The Windows build this host runs: the i686 product where 32-bit Wine
    runs, else the x86_64 build of the same sources under wine64."""
    return "i686" if host_runs_32bit_wine() else "x86_64"


class WineBuild:
    """One Windows build (the panel and the driver program) and the Wine
    loader that runs it."""

    def __init__(self, arch, panel_exe, driver_exe):
        self.arch = arch
        self.panel_exe = panel_exe
        self.driver_exe = driver_exe
        if arch == "i686":
            self.loader, self.winearch = os.path.join(WINE_DIR, "wine"), "win32"
        else:
            self.loader, self.winearch = os.path.join(WINE_DIR, "wine64"), "win64"

    @classmethod
    def in_build_dir(cls, arch, build_dir):
        return cls(arch, os.path.join(build_dir, "testpanel", "testpanel.exe"),
                   os.path.join(build_dir, "tests", "e2e_wine", "panel_driver.exe"))

    def missing(self):
        return [path for path in (self.panel_exe, self.driver_exe) if not os.path.exists(path)]

    def describe(self):
        return f"{self.arch} build ({self.panel_exe}) under {self.loader}, WINEARCH={self.winearch}"


def choose_build(build_dirs):
    """The build to run among build_dirs (arch -> build dir): the host's
    arch first, i686 only where 32-bit Wine runs."""
    order = ["i686", "x86_64"] if host_runs_32bit_wine() else ["x86_64"]
    for arch in order:
        if build_dirs.get(arch):
            build = WineBuild.in_build_dir(arch, build_dirs[arch])
            if not build.missing():
                return build
    raise HarnessError(f"no runnable Windows build among {build_dirs} (tried {order})")


class WinePrefix:
    """A private prefix; COM1 is wired through the Ports key, which Wine
    reads when its server starts, so the server is restarted to apply it.
    Wine gives the host's serial ports (here /dev/ttyS0, the VM's console)
    the COM numbers the key leaves free, COM1 first: COM1, the panel's port,
    must always be given, and be given something that Wine takes."""

    def __init__(self, build, directory):
        self.build = build
        self.directory = os.path.abspath(directory)
        self.env = dict(os.environ, WINEPREFIX=self.directory, WINEARCH=build.winearch,
                        WINELOADER=build.loader, WINEDEBUG="-all", LANG=LOCALE,
                        LC_ALL=LOCALE, WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)

    def _wine(self, *arguments):
        result = subprocess.run([self.build.loader, *arguments], env=self.env,
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            raise HarnessError(f"wine {' '.join(arguments)} failed ({result.returncode})")

    def create(self):
        """A fresh prefix with the dialog font mapped to an installed face,
        and COM1 mapped to nothing until a panel run wires it."""
        self.stop_server()
        shutil.rmtree(self.directory, ignore_errors=True)
        self._wine("wineboot", "--init")
        self._wine("reg", "add", FONT_REPLACEMENTS_KEY, "/v", DIALOG_FONT,
                   "/d", DIALOG_FONT_STAND_IN, "/f")
        self._wine("reg", "add", PORTS_KEY, "/v", "COM1", "/d", "", "/f")
        self.stop_server()
        # The first start linked COM1 to a host port; the next would unlink it.
        if os.path.islink(self._com1_link()):
            os.remove(self._com1_link())

    def exists(self):
        return os.path.exists(os.path.join(self.directory, "system.reg"))

    def stop_server(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True, timeout=60)

    def wire_com1(self, device):
        """COM1 becomes device from the next server start on."""
        if len(os.fsencode(device)) > MAX_PORT_PATH_BYTES:
            raise HarnessError(f"{device} is longer than the {MAX_PORT_PATH_BYTES} bytes"
                               " Wine takes for a port")
        if is_console(device):
            raise HarnessError(f"{device} is this machine's console")
        self.stop_server()
        self._wine("reg", "add", PORTS_KEY, "/v", "COM1", "/d", device, "/f")
        self.stop_server()

    def _com1_link(self):
        return os.path.join(self.directory, "dosdevices", "com1")

    def com1_target(self):
        try:
            return os.readlink(self._com1_link())
        except OSError:
            return None

    def check_com1(self, device):
        """Waits for a started server to link COM1 to device, as the last
        guard before the panel can open it."""
        wait_until(lambda: self.com1_target() == device,
                   f"dosdevices/com1 -> {device} (is {self.com1_target()})")


class WineConsole:
    """A console program under Wine, talked to one line at a time."""

    def __init__(self, prefix, arguments, env=None):
        self.name = os.path.basename(arguments[0])
        self.process = subprocess.Popen(
            [prefix.build.loader, *arguments], env=env or prefix.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._pending = b""

    def read_line(self):
        # Starting the panel may take the driver a while under Wine.
        deadline = time.monotonic() + 2 * TIMEOUT
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            chunk = os.read(self.process.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                raise HarnessError(f"{self.name} gave no answer" if left > 0 else f"{self.name} timed out")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode("utf-8", "replace").rstrip("\r")

    def send(self, command):
        self.process.stdin.write((command + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("quit")
            except BrokenPipeError:
                pass
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class Driver(WineConsole):
    """The driver program under Wine: one command, one reply line."""

    def __init__(self, prefix, display):
        super().__init__(prefix, [prefix.build.driver_exe], dict(prefix.env, DISPLAY=display.name))
        self._expect(self.read_line(), "ready", "driver start")

    @staticmethod
    def _expect(reply, prefix, what):
        if not reply.startswith(prefix):
            raise HarnessError(f"{what}: driver said '{reply}'")
        return reply[len(prefix):].strip()

    def ask(self, command):
        """Sends command; returns what follows 'ok', raises on 'error'."""
        self.send(command)
        return self._expect(self.read_line(), "ok", command)


class WinePanel(Panel):
    """One run of the Windows panel: COM1 wired to com1 (a path), a fresh
    private display and Wine server, the driver started and the panel's
    window up."""

    def __init__(self, prefix, template, com1):
        prefix.wire_com1(com1)
        super().__init__(PrivateDisplay(), template)
        self.prefix = prefix
        self.driver = None
        try:
            self.driver = Driver(prefix, self.display)
            self.driver.ask("start " + windows_path(prefix.build.panel_exe))
            prefix.check_com1(com1)
        except BaseException:
            self.close()
            raise

    def client_rect(self):
        """The client area as Win32 reports it: (left, top, right,
        bottom) on the screen."""
        return tuple(int(value) for value in self.driver.ask("client-rect").split())

    @functools.cached_property
    def client(self):
        left, top, right, bottom = self.client_rect()
        window_left, window_top, _, _ = self.display.geometry(self.window)
        return ClientArea(left - window_left, top - window_top, right - left, bottom - top)

    def send_click(self, control_id):
        """BM_CLICK through the driver: the button's own click path, with
        no pointer in between; the status is set when it returns."""
        self.driver.ask(f"click {control_id}")

    def status_bytes(self):
        """The status box's bytes in the panel's code page."""
        return bytes.fromhex(self.driver.ask("status").split(" ", 1)[0].replace("-", ""))

    def status(self):
        return self.status_bytes().decode(ANSI_CODE_PAGE)

    def exit_code(self):
        return int(self.driver.ask("wait-exit").removeprefix("exit="))

    def close(self):
        if self.driver is not None:
            self.driver.close()
        # The server first: Wine's processes must not outlive their display.
        self.prefix.stop_server()
        self.display.stop()
