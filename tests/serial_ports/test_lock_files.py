"""What other programs and other users leave in the lock folder, put
before the library (through open_port) and the port check alike: one
table, each case run through both, as root and as nobody. The folder is
sticky and writable by all, as /run/lock is; every planted file is the
other user's, and every link points at a throwaway file. The library and
the check must agree: the port opens exactly when the check calls it
usable, and neither touches what the links point at."""

import os
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import unittest

from tool import NOBODY, Pty, as_nobody, run_tool

OPEN_PORT = os.environ.get("OPEN_PORT")
# What runs it where it is built for another machine (qemu-user).
OPEN_PORT_EMULATOR = os.environ.get("OPEN_PORT_EMULATOR", "").split()
PORT = 7
ANSWER_TIMEOUT = 30

# What the library does with the folder's contents: HELD refuses the port
# and leaves the file alone; STALE opens it, replacing the file with ours
# where the folder lets us (root) and going without where it does not
# (nobody, before root's file in a sticky folder); FREE opens it with a
# lock file of ours.
HELD, STALE, FREE = "held", "stale", "free"


class Planting:
    """What a plant needs: where the lock file goes, live and gone process
    ids, the opener's id, and a folder for throwaway files."""

    def __init__(self, lock_dir, lock, throwaway_dir, live, gone, opener):
        self.lock_dir = lock_dir
        self.lock = lock
        self.throwaway_dir = throwaway_dir
        self.live = live
        self.gone = gone
        self.opener = opener

    def throwaway(self, name, content=b"not a lock\n"):
        path = os.path.join(self.throwaway_dir, name)
        with open(path, "wb") as target:
            target.write(content)
        return path


def content(make):
    def plant(p):
        with open(p.lock, "wb") as lock:
            lock.write(make(p))
        return p.lock
    return plant


def unreadable(p):
    content(lambda p: b"%10d\n" % 1)(p)
    os.chmod(p.lock, 0o600)
    return p.lock


def directory(p):
    os.mkdir(p.lock)
    return p.lock


def fifo(p):
    os.mkfifo(p.lock)
    return p.lock


def unix_socket(p):
    with socket.socket(socket.AF_UNIX) as listener:
        listener.bind(p.lock)
    return p.lock


def link_to(make_target):
    def plant(p):
        os.symlink(make_target(p), p.lock)
        return p.lock
    return plant


def throwaway_fifo(p):
    path = os.path.join(p.throwaway_dir, "fifo")
    os.mkfifo(path)
    return path


def temporary_name(make):
    """The name the library used for its temporary file: our id after
    LTMP., taken before it opens."""
    def plant(p):
        path = os.path.join(p.lock_dir, f"LTMP.{p.opener}")
        make(p, path)
        return path
    return plant


def regular_at(p, path):
    with open(path, "wb") as planted:
        planted.write(b"%10d\n" % p.live)


def link_at(p, path):
    os.symlink(p.throwaway("temporary-target"), path)


LIVE_LOCK = "holds the lock file"
REFUSED = "the library refuses the port while it is there"
# name, plant, what the library does, what the check says (empty: nothing)
CASES = [
    ("ten_digits", content(lambda p: b"%10d\n" % p.live), HELD, LIVE_LOCK),
    ("pid_then_program_and_user", content(lambda p: b"%10d termprog alice\n" % p.live), HELD, LIVE_LOCK),
    ("pid_alone", content(lambda p: b"%d" % p.live), HELD, LIVE_LOCK),
    ("pid_among_blanks", content(lambda p: b" \t%d \r\n" % p.live), HELD, LIVE_LOCK),
    ("pid_then_a_long_tail", content(lambda p: b"%10d\n" % p.live + b"x" * 100000), HELD, LIVE_LOCK),
    ("four_bytes_of_text", content(lambda p: b"  1\n"), HELD, LIVE_LOCK),
    ("binary_pid", content(lambda p: struct.pack("=i", p.live)), HELD, LIVE_LOCK),
    ("unreadable", unreadable, HELD, {"root": LIVE_LOCK, "nobody": "may not read"}),
    ("directory", directory, HELD, f"is a directory, not a lock file; {REFUSED}"),
    ("fifo", fifo, HELD, f"is a pipe, not a lock file; {REFUSED}"),
    ("socket", unix_socket, HELD, f"is a socket, not a lock file; {REFUSED}"),
    ("link_to_a_fifo", link_to(throwaway_fifo), HELD, f"is a symbolic link, not a lock file; {REFUSED}"),
    ("link_to_a_live_lock", link_to(lambda p: p.throwaway("live", b"%10d\n" % p.live)), HELD,
     f"is a symbolic link, not a lock file; {REFUSED}"),
    ("link_to_a_stale_lock", link_to(lambda p: p.throwaway("stale", b"%10d\n" % p.gone)), HELD,
     f"is a symbolic link, not a lock file; {REFUSED}"),
    ("gone_pid", content(lambda p: b"%10d\n" % p.gone), STALE, "is gone"),
    ("gone_pid_then_program_and_user", content(lambda p: b"%10d termprog alice\n" % p.gone), STALE,
     "is gone"),
    ("binary_gone_pid", content(lambda p: struct.pack("=i", p.gone)), STALE, "is gone"),
    ("empty", content(lambda p: b""), STALE, "it names no process"),
    ("garbage", content(lambda p: b"hello, world\n"), STALE, "it names no process"),
    ("pid_then_letters", content(lambda p: b"%dabc\n" % p.live), STALE, "it names no process"),
    ("zero", content(lambda p: b"%10d\n" % 0), STALE, "it names no process"),
    ("negative", content(lambda p: b"%10d\n" % -1), STALE, "it names no process"),
    ("binary_negative", content(lambda p: struct.pack("=i", -1)), STALE, "it names no process"),
    ("overflowing", content(lambda p: b"99999999999999999999\n"), STALE, "it names no process"),
    ("huge_number", content(lambda p: b"9" * 100000), STALE, "it names no process"),
    ("beyond_pid_max", content(lambda p: b"2147483647\n"), STALE, "process 2147483647 is gone"),
    ("binary_pid_and_newline", content(lambda p: struct.pack("=i", p.live) + b"\n"), STALE,
     "it names no process"),
    ("temporary_name_taken", temporary_name(regular_at), FREE, ""),
    ("temporary_name_a_link", temporary_name(link_at), FREE, ""),
]


def snapshot(path):
    """What a planted file is, to tell whether it was touched: kind, inode
    and, for a regular file, its bytes."""
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return None
    data = None
    if stat.S_ISREG(status.st_mode):
        with open(path, "rb") as planted:
            data = planted.read()
    return (stat.S_IFMT(status.st_mode), status.st_ino, data)


def throwaways(folder):
    return {name: snapshot(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


def hand_over(path, uid, gid):
    os.lchown(path, uid, gid)


@unittest.skipUnless(os.geteuid() == 0 and OPEN_PORT, "planting another user's files needs root; "
                     "OPEN_PORT names the library's opener")
class LockFolderContents(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        os.chmod(self.scratch, 0o755)
        # nobody may not reach the build folder: a copy beside the folders.
        self.open_port = os.path.join(self.scratch, "open_port")
        shutil.copy(OPEN_PORT, self.open_port)
        self.pty = Pty()
        self.addCleanup(self.pty.close)
        self.pty.release()
        os.chmod(self.pty.path, 0o666)
        self.lock_name = "LCK.." + os.path.relpath(self.pty.path, "/dev").replace("/", "_")
        self.live = subprocess.Popen(["sleep", "300"])
        self.addCleanup(self.live.wait)
        self.addCleanup(self.live.kill)
        gone = subprocess.Popen(["true"])
        gone.wait()
        self.gone = gone.pid

    def start_opener(self, lock_dir, nobody):
        env = dict(os.environ, SERIAL_LOCK_DIR=lock_dir)
        env[f"SERIAL_COM{PORT}"] = self.pty.path
        return subprocess.Popen([*OPEN_PORT_EMULATOR, self.open_port, str(PORT)], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True, cwd="/",
                                preexec_fn=as_nobody if nobody else None)

    def outcome(self, name, plant, who):
        """(the library's answer, what became of the planted file, the
        check's exit code, the check's output), with the throwaway files
        as they were before and after."""
        nobody = who == "nobody"
        case_dir = os.path.join(self.scratch, f"{name}-{who}")
        lock_dir = os.path.join(case_dir, "lock")
        throwaway_dir = os.path.join(case_dir, "throwaway")
        os.makedirs(lock_dir)
        os.mkdir(throwaway_dir)
        os.chmod(case_dir, 0o755)
        os.chmod(lock_dir, 0o1777)
        other = (0, 0) if nobody else (NOBODY.pw_uid, NOBODY.pw_gid)
        lock = os.path.join(lock_dir, self.lock_name)

        opener = self.start_opener(lock_dir, nobody)
        try:
            planting = Planting(lock_dir, lock, throwaway_dir, self.live.pid, self.gone, opener.pid)
            planted = plant(planting)
            hand_over(planted, *other)
            for throwaway in os.listdir(throwaway_dir):
                hand_over(os.path.join(throwaway_dir, throwaway), *other)
            before = snapshot(planted), throwaways(throwaway_dir)

            check = run_tool("check", self.pty.path, lock_dir=lock_dir, nobody=nobody)

            opener.stdin.write("go\n")
            opener.stdin.flush()
            answer = opener.stdout.readline().strip()
            ours = b"%10d\n" % opener.pid
            lock_now = snapshot(lock)
            if lock_now is not None and lock_now[2] == ours:
                lock_state = "mine"
            else:
                lock_state = "kept" if snapshot(planted) == before[0] else "changed"
        finally:
            opener.stdin.close()
            opener.wait(ANSWER_TIMEOUT)
            opener.stdout.close()
        after_close = sorted(set(os.listdir(lock_dir)) - {os.path.basename(planted)})
        return answer, lock_state, check, before[1], throwaways(throwaway_dir), after_close

    def test_the_library_and_the_check_agree(self):
        for name, plant, verdict, says in CASES:
            for who in ("root", "nobody"):
                with self.subTest(case=name, who=who):
                    answer, lock_state, check, targets_before, targets_after, left = \
                        self.outcome(name, plant, who)
                    self.assertEqual(targets_before, targets_after, "a throwaway file was touched")
                    self.assertEqual(left, [], "files left in the lock folder")
                    said = says[who] if isinstance(says, dict) else says
                    if verdict == HELD:
                        self.assertEqual((answer, lock_state), ("refused 5", "kept"))
                        self.assertEqual(check.returncode, 1, check.stderr)
                    else:
                        mine = verdict == FREE or who == "root"
                        self.assertEqual((answer, lock_state), ("opened", "mine" if mine else "kept"))
                        self.assertEqual(check.returncode, 0, check.stderr)
                    if said:
                        self.assertIn(said, check.stderr)
                    else:
                        self.assertEqual(check.stderr, "")


if __name__ == "__main__":
    unittest.main()
