"""serial_ports.py check: each reason a device cannot be used, on
pseudo-terminals and plain files; the permission cases, which need root,
are in test_device_permission.py."""

import os
import subprocess
import sys
import tempfile
import unittest

from tool import Pty, run_tool

USAGE_HINT = "Quit that program, or choose another port (scripts/run-panel --list)."


def gone_pid():
    """The id of a process that has ended and been reaped."""
    process = subprocess.Popen(["true"])
    process.wait()
    return process.pid


def write_lock_file(lock_dir, name, content):
    with open(os.path.join(lock_dir, name), "wb") as lock:
        lock.write(content)


class Scratch(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.lock_dir = os.path.join(self.scratch, "lock")
        os.mkdir(self.lock_dir)
        os.chmod(self.scratch, 0o755)
        os.chmod(self.lock_dir, 0o755)
        self.pty = Pty()
        self.addCleanup(self.pty.close)
        self.lock_name = "LCK.." + os.path.relpath(self.pty.path, "/dev").replace("/", "_")

    def symlink_to_pty(self):
        """What a /dev/serial/by-id name is: a link to the device."""
        path = os.path.join(self.scratch, "usb-Maker_Adapter_0001-if00-port0")
        os.symlink(self.pty.path, path)
        return path

    def holder(self, *command):
        """A process that inherits the pty's slave; the slave is then let go here."""
        process = subprocess.Popen(command, pass_fds=[self.pty.slave])
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.pty.release()
        return process

    def check(self, *device, nobody=False):
        return run_tool("check", *device, lock_dir=self.lock_dir, nobody=nobody)


class NotASerialDevice(Scratch):
    def test_each_kind(self):
        regular = os.path.join(self.scratch, "notes.txt")
        open(regular, "w").close()
        dangling = os.path.join(self.scratch, "usb-Gone_Adapter-if00-port0")
        os.symlink("/dev/ttyUSB-unplugged", dangling)
        cases = [
            ("/dev/ttyUSB-unplugged", "/dev/ttyUSB-unplugged does not exist.\nSerial devices on this machine"),
            (dangling, f"{dangling} points to /dev/ttyUSB-unplugged, which does not exist."),
            ("/dev/null", "/dev/null is a character device but not a terminal device (it belongs "
                          "to the mem class), so it cannot be a serial port."),
            (regular, f"{regular} is a regular file, not a serial device."),
            (self.scratch, f"{self.scratch} is a directory, not a serial device."),
            # After '--' a path that looks like an option is a path.
            ("--help", "--help does not exist."),
        ]
        for device, message in cases:
            with self.subTest(device=device):
                result = self.check("--", device)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(message), result.stderr)


class InUse(Scratch):
    def test_free_pty_is_usable_also_through_a_link(self):
        self.pty.release()
        for device in (self.pty.path, self.symlink_to_pty()):
            with self.subTest(device=device):
                result = self.check(device)
                self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_a_process_holding_it_by_descriptor(self):
        holder = self.holder("sleep", "61")
        result = self.check(self.pty.path)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"{self.pty.path} is in use:\n"
                         f"  process {holder.pid} (sleep 61) has it open\n{USAGE_HINT}\n")

    def test_an_flock_holder(self):
        locker = ("import fcntl, os, sys, time\n"
                  "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                  "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                  "print('locked', flush=True)\n"
                  "time.sleep(60)\n")
        self.pty.release()
        holder = subprocess.Popen([sys.executable, "-c", locker, self.pty.path],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), "locked\n")
        result = self.check(self.pty.path)
        self.assertEqual(result.returncode, 1)
        # The holder's command line, its newlines shown escaped.
        self.assertIn(f"  process {holder.pid} ({sys.executable} -c import fcntl, os, sys, time\\nfd = ",
                      result.stderr)
        self.assertIn(") has it open, holds a flock lock on it\n", result.stderr)

    def test_a_live_lock_file_of_the_resolved_device(self):
        self.pty.release()
        owner = subprocess.Popen(["sleep", "62"])
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        write_lock_file(self.lock_dir, self.lock_name, b"%10d\n" % owner.pid)
        link = self.symlink_to_pty()
        result = self.check(link)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, (
            f"{link} ({self.pty.path}) is in use:\n"
            f"  process {owner.pid} (sleep 62) holds the lock file "
            f"{self.lock_dir}/{self.lock_name}\n{USAGE_HINT}\n"))

    def test_stale_or_unreadable_lock_files_are_noted_but_do_not_block(self):
        self.pty.release()
        lock = f"{self.lock_dir}/{self.lock_name}"
        pid = gone_pid()
        cases = [
            (b"%10d\n" % pid, f"process {pid} is gone"),
            (b"garbage\n", "it names no process"),
        ]
        for content, why in cases:
            with self.subTest(content=content):
                write_lock_file(self.lock_dir, self.lock_name, content)
                result = self.check(self.pty.path)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, f"note: {lock} is a stale lock file ({why}); "
                                 "it does not stop the port opening\n")


if __name__ == "__main__":
    unittest.main()
