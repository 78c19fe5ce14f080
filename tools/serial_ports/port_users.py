"""Who is using a device, found without opening it: processes that have it
open (/proc/*/fd), advisory locks on it (/proc/locks) and UUCP lock files
(LCK..<name> holding the owner's process id)."""

import errno
import os
import struct

from printable import printable

DEFAULT_LOCK_DIR = "/var/lock"


class Use:
    """One piece of evidence: pid and what it does with the device."""

    def __init__(self, pid, how):
        self.pid = pid
        self.how = how


class StaleLock:
    def __init__(self, path, pid):
        self.path = path
        self.pid = pid

    def describe(self):
        owner = f"process {self.pid} is gone" if self.pid else "it names no process"
        return f"{self.path} is a stale lock file ({owner}); it does not stop the port opening"


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            words = cmdline.read().rstrip(b"\0").split(b"\0")
        if words != [b""]:
            return printable(" ".join(word.decode(errors="replace") for word in words))
        with open(f"/proc/{pid}/comm") as comm:
            return f"[{printable(comm.read().strip())}]"
    except OSError:
        return "command line unknown"


def process_ids():
    return sorted(int(entry) for entry in os.listdir("/proc") if entry.isdigit())


def openers(rdev):
    """Processes with a descriptor on the character device rdev. Those of
    other users stay hidden unless we run as root."""
    found = []
    for pid in process_ids():
        if pid == os.getpid():
            continue
        fd_dir = f"/proc/{pid}/fd"
        try:
            descriptors = os.listdir(fd_dir)
        except OSError:
            continue
        for fd in descriptors:
            try:
                status = os.stat(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if status.st_rdev == rdev and (status.st_mode & 0o170000) == 0o020000:
                found.append(Use(pid, "has it open"))
                break
    return found


def flock_holders(node):
    """Locks on the device node, from /proc/locks: 'n: FLOCK ADVISORY WRITE
    pid maj:min:inode start end' with maj:min in hex."""
    found = []
    try:
        with open("/proc/locks") as locks:
            lines = locks.read().splitlines()
    except OSError:
        return found
    for line in lines:
        fields = line.split()
        if "->" in fields:
            continue  # a waiter, not a holder
        if len(fields) < 6 or fields[1] not in ("FLOCK", "POSIX", "OFDLCK"):
            continue
        try:
            major, minor, inode = fields[5].split(":")
            holder = int(fields[4])
            device = os.makedev(int(major, 16), int(minor, 16))
            inode = int(inode)
        except ValueError:
            continue
        if device == node.st_dev and inode == node.st_ino:
            kind = {"FLOCK": "flock", "POSIX": "fcntl", "OFDLCK": "fcntl"}[fields[1]]
            found.append(Use(holder, f"holds a {kind} lock on it"))
    return found


def lock_file_name(device):
    """LCK.. plus the resolved path below /dev (a path elsewhere whole),
    each '/' turned into '_', as the serial layer names its own."""
    relative = device[len("/dev/"):] if device.startswith("/dev/") else device
    return "LCK.." + relative.lstrip("/").replace("/", "_")


def lock_file_owner(path):
    """The pid in a UUCP lock file: ten right-aligned digits and a newline,
    or a binary int from older programs. None when there is no lock file;
    0 when it names no process."""
    try:
        with open(path, "rb") as lock:
            content = lock.read(64)
    except FileNotFoundError:
        return None
    except OSError:
        return 0
    text = content.strip()
    if text.isdigit():
        return int(text)
    if len(content) == 4:
        return struct.unpack("=i", content)[0]
    return 0


def process_exists(pid):
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except OSError as error:
        return error.errno == errno.EPERM
    return True


def lock_file_use(device, lock_dir):
    """A Use for a live lock file, a StaleLock for a dead one, else None."""
    path = os.path.join(lock_dir, lock_file_name(device))
    owner = lock_file_owner(path)
    if owner is None:
        return None
    if process_exists(owner):
        return Use(owner, f"holds the lock file {path}")
    return StaleLock(path, owner)
