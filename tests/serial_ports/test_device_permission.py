"""serial_ports.py check where the device's permissions decide, for root
and for an ordinary user (nobody). Handing a device over and dropping to
nobody need root: as anyone else the cases skip, saying so."""

import grp
import os
import subprocess
import unittest

# The module, not its classes: unittest would run those here again.
import test_device_check as device_check
from tool import NOBODY


@unittest.skipUnless(os.geteuid() == 0, "changing a device's owner and dropping to nobody need root")
class Permission(device_check.Scratch):
    GROUP = "dialout"

    def give_pty(self, uid, gid, mode):
        os.chown(self.pty.path, uid, gid)
        os.chmod(self.pty.path, mode)
        self.pty.release()

    def test_group_access_needed(self):
        self.give_pty(0, grp.getgrnam(self.GROUP).gr_gid, 0o660)
        result = self.check(self.pty.path, nobody=True)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, (
            f"{self.pty.path}: user nobody may not read and write it (crw-rw---- root:dialout).\n"
            "Add yourself to its group dialout:\n"
            "  sudo usermod -aG dialout $USER\n"
            "then log out and in again: a new group takes effect at the next login.\n"))

    def test_owner_only(self):
        self.give_pty(0, 0, 0o600)
        result = self.check(self.pty.path, nobody=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Not even its group may", result.stderr)

    def test_root_is_not_stopped_by_permission_bits(self):
        self.give_pty(NOBODY.pw_uid, NOBODY.pw_gid, 0o600)
        result = self.check(self.pty.path)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_an_ordinary_user_also_learns_who_holds_it(self):
        owner = subprocess.Popen(["sleep", "63"])
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        device_check.write_lock_file(self.lock_dir, self.lock_name, b"%10d\n" % owner.pid)
        self.give_pty(0, grp.getgrnam(self.GROUP).gr_gid, 0o660)
        result = self.check(self.pty.path, nobody=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("sudo usermod -aG dialout $USER", result.stderr)
        self.assertIn(f"  process {owner.pid} (sleep 63) holds the lock file", result.stderr)


if __name__ == "__main__":
    unittest.main()
