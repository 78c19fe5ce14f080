"""scripts/run-panel --list and the --device checks: answered before any
install, build or display is needed."""

import os
import subprocess
import tempfile
import unittest

from tool import Pty, run_tool

RUN_PANEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "run-panel")


def run_panel(*arguments):
    env = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
    with tempfile.TemporaryDirectory() as lock_dir:
        env["SERIAL_LOCK_DIR"] = lock_dir  # not the machine's /var/lock
        return subprocess.run([RUN_PANEL, "--no-install", *arguments], env=env,
                              capture_output=True, text=True, timeout=60)


class RunPanelPortOptions(unittest.TestCase):
    def test_list_is_the_tools_list(self):
        result = run_panel("--list")
        self.assertEqual((result.returncode, result.stdout), (0, run_tool("list").stdout))

    def test_unusable_device_exits_2_with_the_reason(self):
        pty = Pty()
        self.addCleanup(pty.close)
        holder = subprocess.Popen(["sleep", "64"], pass_fds=[pty.slave])
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        pty.release()
        cases = [
            ("/dev/null", "/dev/null is a character device but not a terminal device"),
            (pty.path, f"  process {holder.pid} (sleep 64) has it open\n"),
        ]
        for device, reason in cases:
            for arguments in (["--device", device], [f"--device={device}"]):
                with self.subTest(arguments=arguments):
                    result = run_panel(*arguments)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(reason, result.stderr)
                    self.assertNotIn("Building", result.stdout)

    def test_a_device_that_looks_like_an_option_is_refused_before_the_check(self):
        needs_path = "run-panel: --device needs a path\n"
        cases = [
            (["--device"], needs_path),
            (["--device="], needs_path),
            (["--device", ""], needs_path),
        ]
        for value in ("-x", "--help", "--list"):
            refusal = (f"run-panel: --device needs a path, not '{value}' "
                       f"(a path that starts with '-' can be given as ./{value})\n")
            cases += [(["--device", value], refusal), ([f"--device={value}"], refusal)]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run_panel(*arguments)
                self.assertEqual((result.returncode, result.stderr, result.stdout), (2, message, ""))


if __name__ == "__main__":
    unittest.main()
