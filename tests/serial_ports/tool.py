"""Runs tools/serial_ports as a separate process, as root or as nobody, and
makes the pseudo-terminals the checks look at."""

import os
import pwd
import shutil
import subprocess
import tempfile

TOOL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                        "serial_ports")
NOBODY = pwd.getpwnam("nobody")


def world_readable_copy(scratch):
    """The tool where nobody can read it: the checkout may sit in a private
    home directory."""
    copy = os.path.join(scratch, "serial_ports")
    shutil.copytree(TOOL_DIR, copy, ignore=shutil.ignore_patterns("__pycache__"))
    for path in (scratch, copy):
        os.chmod(path, 0o755)
    return copy


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY.pw_gid)
    os.setuid(NOBODY.pw_uid)


def run_tool(*arguments, lock_dir=None, nobody=False):
    """python3 from PATH, as run-panel calls it: nobody may not be able to
    run this interpreter if it lives in root's home."""
    env = dict(os.environ)
    env.pop("SERIAL_LOCK_DIR", None)
    if lock_dir:
        env["SERIAL_LOCK_DIR"] = lock_dir
    tool_dir = TOOL_DIR
    with tempfile.TemporaryDirectory() as scratch:
        if nobody:
            tool_dir = world_readable_copy(scratch)
            env["USER"] = NOBODY.pw_name
        return subprocess.run(
            ["python3", "-B", os.path.join(tool_dir, "serial_ports.py"), *arguments],
            env=env, capture_output=True, text=True, timeout=60, cwd="/",
            preexec_fn=as_nobody if nobody else None)


class Pty:
    """A pseudo-terminal. Once release() lets go of the slave only the
    master stays open here: the slave device exists but nobody uses it."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)

    def release(self):
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    def close(self):
        self.release()
        os.close(self.master)
