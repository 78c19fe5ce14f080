"""scripts/run-panel where a newcomer meets it: no python3, no sudo, a /dev
without the ports sysfs knows, a build folder root left behind. Each ends
with exit 2 and the cause and its fix, never a shell's own error. The
machine is changed only inside private mount namespaces (unshare -m), and
the ordinary user is nobody."""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

from tool import NOBODY, run_tool

REPO = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
SHELL_ERRORS = ("command not found", "No such file or directory", "Permission denied")


def checkout_copy(scratch):
    """scripts/ and tools/, all run-panel reaches before it builds, where
    nobody owns them: the checkout itself may sit in root's home."""
    copy = os.path.join(scratch, "checkout")
    for part in ("scripts", "tools"):
        shutil.copytree(os.path.join(REPO, part), os.path.join(copy, part),
                        ignore=shutil.ignore_patterns("__pycache__"))
    for directory, _, files in os.walk(copy):
        for path in [directory, *(os.path.join(directory, name) for name in files)]:
            os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)
    os.chmod(scratch, 0o755)
    return copy


def commands_on_path(name):
    """Every file PATH would find for name, resolved: what to mask."""
    found = (os.path.join(directory, name) for directory in PATH.split(":"))
    return sorted({os.path.realpath(path) for path in found if os.path.exists(path)})


def run_isolated(command, mask=(), bare_dev=False, nobody=False, env=None):
    """command in a private mount namespace where each file of mask is
    /dev/null (there but not runnable), /dev holds nothing but null when
    bare_dev, and the user is nobody when asked."""
    steps = [f"mount --bind /dev/null {shlex.quote(path)}" for path in mask]
    if bare_dev:
        steps += ['dev=$(mktemp -d)', 'mount -t tmpfs dev "$dev"', ': >"$dev/null"',
                  'mount --bind /dev/null "$dev/null"', 'mount --bind "$dev" /dev']
    if nobody:
        command = ["setpriv", f"--reuid={NOBODY.pw_uid}", f"--regid={NOBODY.pw_gid}",
                   "--clear-groups", *command]
    script = "set -e\n" + "\n".join(steps) + '\nexec "$@"'
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                           "sh", *command],
                          env={"PATH": PATH, "HOME": "/", "LANG": "C.UTF-8", **(env or {})},
                          capture_output=True, text=True, timeout=120, cwd="/")


@unittest.skipUnless(os.geteuid() == 0, "these cases need root: mount namespaces, setpriv")
class FreshMachine(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.checkout = checkout_copy(self.scratch)
        self.run_panel = os.path.join(self.checkout, "scripts", "run-panel")
        # A package database with nothing installed: every need is missing.
        self.empty_dpkg = os.path.join(self.scratch, "dpkg")
        os.mkdir(self.empty_dpkg)
        open(os.path.join(self.empty_dpkg, "status"), "w").close()
        os.chmod(self.empty_dpkg, 0o755)

    def assertCannotGoOn(self, result, *lines):
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        for line in lines:
            self.assertIn(line, result.stderr)
        for error in SHELL_ERRORS:
            self.assertNotIn(error, result.stdout + result.stderr)

    def test_without_python3(self):
        python3 = commands_on_path("python3")
        self.assertTrue(python3, "python3 not found on " + PATH)
        asked = ("run-panel: needs python3, which is not installed: apt-get install python3 "
                 "(or drop --no-install)\n")
        for options in (["--list"], ["--device", "/dev/ttyUSB0"]):
            with self.subTest(options=options, user="root"):
                result = run_isolated([self.run_panel, "--no-install", *options], mask=python3)
                self.assertCannotGoOn(result, asked)
                self.assertEqual(result.stdout, "")
            with self.subTest(options=options, user="nobody"):
                result = run_isolated([self.run_panel, *options], nobody=True,
                                      mask=python3 + commands_on_path("sudo"),
                                      env={"DPKG_ADMINDIR": self.empty_dpkg})
                self.assertCannotGoOn(result, "install-deps: needs python3; ",
                                      "\n  apt-get update && apt-get install --no-install-recommends python3\n")

    def test_an_ordinary_user_without_sudo(self):
        """apt-get alone where packages are all that is missing; the installer
        itself where Wine also needs the i386 architecture or its locale."""
        apt_line = "apt-get update && apt-get install --no-install-recommends "
        script_line = os.path.join(self.checkout, "scripts", "install-deps") + " panel walkthrough wine\n"
        for options in ([], ["--headless"], ["--wine", "--headless"]):
            with self.subTest(options=options):
                result = run_isolated([self.run_panel, *options], nobody=True,
                                      mask=commands_on_path("sudo"),
                                      env={"DPKG_ADMINDIR": self.empty_dpkg})
                needs = result.stderr.split(";")[0]
                root_line = script_line if "(and the " in needs else apt_line
                self.assertCannotGoOn(result, "there is no sudo here. As root (su -), run this",
                                      "\n  " + root_line)
                for package in ["python3", "g++", "libgtk-3-dev"] + (["xvfb"] if options else []):
                    self.assertIn(f" {package} ", needs + " ")
                self.assertEqual(result.stderr.count("\n"), 2, result.stderr)

    def test_a_dev_without_the_ports_sysfs_knows(self):
        """A container or chroot: the host's /sys, a /dev of its own."""
        listed = run_tool("list").stdout.split("\n\n")[0].splitlines()
        known = [line.split()[0].removeprefix("/dev/") for line in listed if line.startswith("/dev/")]
        for options in (["--list"], ["--device", "/dev/ttyUSB7"]):
            with self.subTest(options=options):
                result = run_isolated([self.run_panel, "--no-install", *options], bare_dev=True)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, 0 if options == ["--list"] else 2, output)
                self.assertIn("No serial ", output)
                for name in known:
                    self.assertNotIn(f"/dev/{name} ", output)
                if known:
                    self.assertIn(f"sysfs also knows {', '.join(known)}, but /dev has no device node",
                                  output)

    def test_a_build_folder_root_left_behind(self):
        build = os.path.join(self.checkout, "build", "native")
        os.makedirs(build)
        with open(os.path.join(build, "run-panel-build.log"), "w") as stale:
            stale.write("[100%] Built target testpanel\n")
        result = run_isolated([self.run_panel, "--no-install", "--headless"], nobody=True,
                              mask=commands_on_path("sudo"))
        self.assertCannotGoOn(result)
        self.assertEqual(result.stderr, (
            f"run-panel: user nobody may not write {build} (owned by root), so the panel "
            "cannot be built there.\n"
            f"Give it back: as root: chown -R nobody: {self.checkout}/build\n"))
        self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
