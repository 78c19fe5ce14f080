"""Runs the panel for a person, not a test (scripts/run-panel).

  python3 -m panel_harness wine-arch
      the Windows build this host runs under Wine: i686 or x86_64
  python3 -m panel_harness live-display [--wine]
      exits with 0 when $DISPLAY or $WAYLAND_DISPLAY names a display that
      answers (with --wine, only $DISPLAY: Wine needs X), else with 1
  python3 -m panel_harness interactive|walkthrough [--wine] --work DIR
      [--build DIR] [--panel PATH] [--driver PATH] [--template PATH]
      [--virtual-line PROGRAM | --device PATH]

interactive: the panel on the desktop's display, COM1 wired to the device
or to a virtual line whose far end prints what arrives. walkthrough: no
display needed; clicks the five buttons on a private X display where the
template puts them, prints each status and the bytes that went out, and
saves a screenshot. Paths not given are taken from --build, the native build
directory (the Windows builds are its windows-ARCH folders).
"""
import argparse
import contextlib
import os
import signal
import subprocess
import sys
import tempfile

from .display import TOOLS, PrivateDisplay
from .display_env import live_displays
from .far_end import VirtualLine
from .installed import require_tools
from .native import NativePanel, exit_status
from .template import PanelTemplate
from .walkthrough import walk_through
from .waits import HarnessError
from .wine import WineBuild, WinePanel, WinePrefix, host_arch

# How long a panel may take to end after Ctrl+C.
INTERRUPT_TIMEOUT = 10.0


class Paths:
    """The programs and files a run needs: given, or found in --build."""

    def __init__(self, arguments):
        self.arguments = arguments
        self.arch = host_arch() if arguments.wine else None

    def _path(self, given, *in_build):
        if given:
            return os.path.abspath(given)
        if not self.arguments.build:
            raise HarnessError(f"--build is needed to find {os.path.join(*in_build)}")
        return os.path.join(os.path.abspath(self.arguments.build), *in_build)

    def _existing(self, path, target):
        if not os.path.exists(path):
            raise HarnessError(f"{path} is missing; build the {target} target")
        return path

    def panel(self):
        return self._existing(self._path(self.arguments.panel, "testpanel", "testpanel"),
                              "testpanel")

    def template(self):
        return PanelTemplate.load(self._existing(
            self._path(self.arguments.template, "testpanel", "testpanel.res"),
            "testpanel_resources"))

    def virtual_line(self):
        return self._existing(
            self._path(self.arguments.virtual_line, "tools", "virtual_line", "virtual_line"),
            "virtual_line")

    def wine_build(self):
        windows_dir = f"windows-{self.arch}"
        build = WineBuild(self.arch,
                          self._path(self.arguments.panel, windows_dir, "testpanel", "testpanel.exe"),
                          self._path(self.arguments.driver, windows_dir, "tests", "e2e_wine",
                                     "panel_driver.exe"))
        for path in build.missing():
            self._existing(path, f"windows_{self.arch}")
        return build


def wine_prefix(paths, work):
    build = paths.wine_build()
    prefix = WinePrefix(build, os.path.join(work, f"prefix-{build.arch}"))
    if not prefix.exists():
        print("Creating the Wine prefix (once, about 20 s)...", flush=True)
        prefix.create()
    print(f"Running the {build.describe()}", flush=True)
    return prefix


@contextlib.contextmanager
def far_end(arguments, paths, scratch, echo=False):
    """COM1's path, and the virtual line behind it (None for a device)."""
    if arguments.device:
        yield arguments.device, None
        return
    line = VirtualLine(paths.virtual_line(), scratch, echo=echo)
    try:
        yield line.path, line
    finally:
        line.close()


def run_until_closed(com1, command, env, check_started=lambda: None):
    """Runs the panel until a person closes it; its exit status. Ctrl+C
    reaches the panel too, so it is given a moment to end on its own."""
    print(f"COM1 -> {com1}. Close the panel to end.", flush=True)
    panel = subprocess.Popen(command, env=env)
    try:
        check_started()
        return exit_status(panel.wait())
    except KeyboardInterrupt:
        panel.send_signal(signal.SIGINT)
        try:
            return exit_status(panel.wait(INTERRUPT_TIMEOUT))
        except subprocess.TimeoutExpired:
            pass
        raise
    finally:
        if panel.poll() is None:
            panel.kill()
        panel.wait()


def usable_displays(arguments):
    """The user's live displays the panel can open: Wine needs X."""
    live = live_displays()
    return [kind for kind in live if kind == "x11"] if arguments.wine else live


def interactive(arguments, paths, scratch):
    if not usable_displays(arguments):
        wanted = "$DISPLAY" if arguments.wine else "$DISPLAY or $WAYLAND_DISPLAY"
        raise HarnessError(f"no display answers on {wanted};"
                           " walkthrough runs the panel on a private one")
    prefix = wine_prefix(paths, arguments.work) if arguments.wine else None
    program = None if prefix else paths.panel()
    # The line's output goes straight to this terminal: that is the far end.
    with far_end(arguments, paths, scratch, echo=True) as (com1, _):
        if prefix is None:
            return run_until_closed(com1, [program], dict(os.environ, SERIAL_COM1=com1))
        try:
            prefix.wire_com1(com1)
            return run_until_closed(com1, [prefix.build.loader, prefix.build.panel_exe],
                                    dict(prefix.env, DISPLAY=os.environ["DISPLAY"]),
                                    lambda: prefix.check_com1(com1))
        finally:
            prefix.stop_server()


def walkthrough(arguments, paths, scratch):
    require_tools(TOOLS, "the walkthrough")
    template = paths.template()
    prefix = wine_prefix(paths, arguments.work) if arguments.wine else None
    program = None if prefix else paths.panel()
    screenshot = os.path.join(arguments.work, "panel-walkthrough.png")
    with far_end(arguments, paths, scratch) as (com1, line), contextlib.ExitStack() as stack:
        if prefix is not None:
            panel = WinePanel(prefix, template, com1)
        else:
            display = PrivateDisplay()
            stack.callback(display.stop)
            panel = NativePanel(display, template, program, com1)
        stack.callback(panel.close)
        return walk_through(panel, line, com1, screenshot)


def main():
    parser = argparse.ArgumentParser(prog="python3 -m panel_harness", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["interactive", "walkthrough", "wine-arch", "live-display"])
    parser.add_argument("--wine", action="store_true", help="the Windows program under Wine")
    parser.add_argument("--work", help="directory for the screenshot (and the Wine prefix)")
    parser.add_argument("--build", help="the native build directory")
    parser.add_argument("--panel", help="the panel program (testpanel, or testpanel.exe with --wine)")
    parser.add_argument("--driver", help="with --wine: the driver program panel_driver.exe")
    parser.add_argument("--template", help="the compiled template testpanel.res")
    line = parser.add_mutually_exclusive_group()
    line.add_argument("--virtual-line", help="the tools/virtual_line program")
    line.add_argument("--device", help="wire COM1 to this device instead of a virtual line")
    arguments = parser.parse_args()
    if arguments.mode == "wine-arch":
        print(host_arch())
        return 0
    if arguments.mode == "live-display":
        return 0 if usable_displays(arguments) else 1
    if not arguments.work:
        parser.error("--work is needed")
    if arguments.driver and not arguments.wine:
        parser.error("--driver goes with --wine")
    arguments.work = os.path.abspath(arguments.work)
    os.makedirs(arguments.work, exist_ok=True)
    run = interactive if arguments.mode == "interactive" else walkthrough
    try:
        # The line's path file: two runs at once must not share one.
        with tempfile.TemporaryDirectory(prefix="run-panel-") as scratch:
            return run(arguments, Paths(arguments), scratch)
    except (HarnessError, OSError, subprocess.SubprocessError) as error:
        print(f"run-panel: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 128 + signal.SIGINT


if __name__ == "__main__":
    sys.exit(main())
