"""scripts/run-panel's choice of display: the panel opens for the user when
$DISPLAY or $WAYLAND_DISPLAY names a display that answers, and walks
through headless only when neither does, with whatever the desktop left in
the environment."""
import os
import select
import socket
import subprocess
import sys
import tempfile
import unittest

from panel_harness import accessibility
from panel_harness.display import PrivateDisplay
from panel_harness.display_env import only_display
from panel_harness.template import PanelTemplate
from panel_harness.waits import HarnessError, wait_for_value, wait_until
from panel_harness.wayland import PrivateWayland
from status_texts import sent_status, start_status

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
RUN_PANEL = os.path.join(REPO, "scripts", "run-panel")
with open(os.environ["WALKTHROUGH_OUTPUT_FILE"], encoding="utf-8") as expected:
    WALKTHROUGH_OUTPUT = expected.read()
CAPTION = PanelTemplate.load(os.environ["PANEL_RESOURCES"]).caption
RUN_PANEL_TIMEOUT = 300


def read_until(stream, text, timeout=RUN_PANEL_TIMEOUT):
    """What stream gave until text was among it."""
    seen = b""

    def arrived():
        nonlocal seen
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                raise HarnessError(f"the output ended without {text!r}: {seen.decode(errors='replace')}")
            seen += chunk
        return text.encode() in seen
    wait_until(arrived, f"{text!r} in the output", timeout)
    return seen.decode()


def dead_x_display():
    """A display name no X server is on."""
    return next(f":{n}" for n in range(900, 1000) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                and not os.path.exists(f"/tmp/.X{n}-lock"))


class DisplayChoice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        x11 = PrivateDisplay()
        cls.addClassCleanup(x11.stop)
        wayland = PrivateWayland()
        cls.addClassCleanup(wayland.stop)
        cls.x11 = {"DISPLAY": x11.name}
        cls.runtime_dir = wayland.runtime_dir
        cls.wayland = {"WAYLAND_DISPLAY": wayland.env["WAYLAND_DISPLAY"],
                       "XDG_RUNTIME_DIR": wayland.runtime_dir}
        cls.wayland_path = wayland.name
        bus = accessibility.AccessibilityBus()
        cls.addClassCleanup(bus.stop)

    @staticmethod
    def desktop_env(desktop):
        """This environment with the desktop's display variables only."""
        env = only_display()
        env.pop("XDG_RUNTIME_DIR", None)
        return {**env, **desktop}

    def live_display(self, env, *options):
        result = subprocess.run([sys.executable, "-B", "-m", "panel_harness", "live-display",
                                 *options], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.stderr, "")
        return result.returncode == 0

    def test_a_display_counts_when_it_answers(self):
        # A socket file nobody listens on, as a compositor that died leaves.
        with socket.socket(socket.AF_UNIX) as unbound:
            unbound.bind(os.path.join(self.runtime_dir, "wayland-stale"))
        stale = {"WAYLAND_DISPLAY": "wayland-stale", "XDG_RUNTIME_DIR": self.runtime_dir}
        dead_x11 = {"DISPLAY": dead_x_display()}
        # (the desktop's display variables, a panel opens, a Wine panel opens)
        cases = [
            ({}, False, False),
            ({"DISPLAY": ""}, False, False),
            (dead_x11, False, False),
            (self.x11, True, True),
            (self.wayland, True, False),
            ({"WAYLAND_DISPLAY": self.wayland_path}, True, False),  # a path needs no runtime folder
            (stale, False, False),
            ({**self.wayland, "XDG_RUNTIME_DIR": ""}, False, False),
            ({**self.wayland, **dead_x11}, True, False),
            ({**stale, **self.x11}, True, True),
        ]
        for desktop, opens, opens_wine in cases:
            with self.subTest(desktop=desktop):
                env = self.desktop_env(desktop)
                self.assertEqual(self.live_display(env), opens)
                self.assertEqual(self.live_display(env, "--wine"), opens_wine)

    def run_panel_env(self, desktop):
        lock_dir = tempfile.TemporaryDirectory()
        self.addCleanup(lock_dir.cleanup)
        return {**self.desktop_env(desktop), "SERIAL_LOCK_DIR": lock_dir.name}

    def run_panel(self, desktop, *options):
        result = subprocess.run([RUN_PANEL, "--no-install", *options], env=self.run_panel_env(desktop),
                                capture_output=True, text=True, timeout=RUN_PANEL_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, WALKTHROUGH_OUTPUT)
        return result.stdout

    def test_headless_with_the_desktops_wayland_inherited(self):
        # A Wayland desktop without Xwayland: only WAYLAND_DISPLAY is set.
        output = self.run_panel(self.wayland, "--headless")
        self.assertIn("A headless walkthrough (--headless).", output)

    def test_opens_the_panel_on_the_desktops_wayland(self):
        # As on a Wayland desktop with an X display that is gone.
        run = subprocess.Popen([RUN_PANEL, "--no-install"],
                               env=self.run_panel_env({**self.wayland, "DISPLAY": dead_x_display()}),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(run.wait, RUN_PANEL_TIMEOUT)
        self.addCleanup(run.stdout.close)
        self.addCleanup(run.kill)
        window = wait_until(lambda: accessibility.showing_window(CAPTION), "the panel on weston",
                            RUN_PANEL_TIMEOUT)
        accessibility.press(window, "通信開始")
        wait_for_value(lambda: accessibility.status(window), start_status(0))
        accessibility.press(window, "abc")
        wait_for_value(lambda: accessibility.status(window), sent_status("abc", 3))
        # The far end prints what arrives in run-panel's terminal.
        output = read_until(run.stdout, "61 62 63  abc")
        accessibility.press(window, "終了")
        self.assertEqual(run.wait(RUN_PANEL_TIMEOUT), 0)
        self.assertNotIn("walkthrough", output)

    def test_walkthrough_when_no_display_answers(self):
        output = self.run_panel({"DISPLAY": dead_x_display()})
        self.assertIn("A headless walkthrough (no display answers).", output)


if __name__ == "__main__":
    unittest.main()
