"""Who is using a device, found without opening it: processes that have it
open (/proc/*/fd), advisory locks on it (/proc/locks) and UUCP lock files
(LCK..<name> holding the owner's process id)."""

import errno
import os
import pwd
import re
import stat
import struct

from file_kind import file_kind
from printable import printable

DEFAULT_LOCK_DIR = "/var/lock"
# Lock files are read as the serial layer reads them
# (win32layer/comm/lock_file_pid.h): only so many bytes of them, the id as
# text after any blanks, ended by a blank, a newline or the end, with
# anything after it; else a native 4-byte int, the file exactly that long.
LOCK_FILE_READ_MAX = 64
TEXT_PID = re.compile(rb"[ \t]*([0-9]+)(?:[ \t\r\n]|\Z)")
BINARY_PID = struct.Struct("=i")
INT_MAX = 2**31 - 1  # the largest id the layer reads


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


class RefusingLock:
    """Something where the lock file goes that the serial layer cannot
    read: it takes the port as held while that is there."""

    def __init__(self, path, what):
        self.path = path
        self.what = what

    def describe(self):
        return (f"{self.path} {self.what}; the library refuses the port while it is there "
                "(its owner or root can remove it)")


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


def pid_in_lock_file(content):
    """The process a lock file's content names; 0 when it names none."""
    text = TEXT_PID.match(content)
    if text:
        pid = int(text.group(1))
        return pid if pid <= INT_MAX else 0
    if len(content) == BINARY_PID.size:
        return max(BINARY_PID.unpack(content)[0], 0)
    return 0


def owner_name(uid):
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def read_lock_file(path):
    """The first bytes of the lock file at path; None when there is none;
    a RefusingLock when it is no regular file or cannot be read. Links are
    not followed and nothing is waited for: a pipe or a device another
    user put there is never opened."""
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        return None
    except OSError as error:
        return RefusingLock(path, f"cannot be looked at ({error.strerror})")
    if not stat.S_ISREG(status.st_mode):
        return RefusingLock(path, f"is {file_kind(status.st_mode)}, not a lock file")
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    except OSError as error:
        return RefusingLock(path, f"is a lock file this user may not read ({stat.filemode(status.st_mode)} "
                                  f"{owner_name(status.st_uid)}: {error.strerror})")
    try:
        opened = os.fstat(fd)
        if not stat.S_ISREG(opened.st_mode):
            return RefusingLock(path, f"is {file_kind(opened.st_mode)}, not a lock file")
        return os.pread(fd, LOCK_FILE_READ_MAX, 0)
    except OSError as error:
        return RefusingLock(path, f"is a lock file that cannot be read ({error.strerror})")
    finally:
        os.close(fd)


def process_exists(pid):
    if pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except OSError as error:
        return error.errno == errno.EPERM
    return True


def lock_file_use(device, lock_dir):
    """A Use for a live lock file, a StaleLock for a dead one, a
    RefusingLock for one the serial layer cannot read, else None."""
    path = os.path.join(lock_dir, lock_file_name(device))
    content = read_lock_file(path)
    if content is None or isinstance(content, RefusingLock):
        return content
    owner = pid_in_lock_file(content)
    if process_exists(owner):
        return Use(owner, f"holds the lock file {path}")
    return StaleLock(path, owner)
