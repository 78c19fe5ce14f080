"""Whether a device can serve as a serial port, and if not, why and what to
do. Everything is looked up passively: the device is never opened."""

import grp
import os
import pwd
import stat

from file_kind import file_kind
import port_list
import port_users

# Pseudo-terminal slaves have no sysfs entry; /proc/devices names their
# majors "pts".
PTY_SLAVE_DRIVER = "pts"


class Verdict:
    def __init__(self, problems, notes):
        self.problems = problems
        self.notes = notes

    @property
    def usable(self):
        return not self.problems


def character_driver(major):
    """The name /proc/devices gives a character major."""
    try:
        with open("/proc/devices") as devices:
            section = devices.read().split("Block devices:")[0]
    except OSError:
        return None
    for line in section.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0] == str(major):
            return fields[1]
    return None


def sysfs_entry(rdev, sysfs_root):
    return os.path.join(sysfs_root, "dev", "char", f"{os.major(rdev)}:{os.minor(rdev)}")


def device_class(rdev, sysfs_root):
    """The sysfs class of a character device (tty, mem, ...), or None."""
    subsystem = os.path.join(sysfs_entry(rdev, sysfs_root), "subsystem")
    return os.path.basename(os.path.realpath(subsystem)) if os.path.exists(subsystem) else None


def console_note(shown, rdev, sysfs_root):
    name = os.path.basename(os.path.realpath(sysfs_entry(rdev, sysfs_root)))
    if name in port_list.console_names(sysfs_root):
        return f"{shown} is the kernel's console: kernel messages go out on it too"
    return None


def kind_problem(shown, status, sysfs_root):
    if not stat.S_ISCHR(status.st_mode):
        return f"{shown} is {file_kind(status.st_mode)}, not a serial device."
    device_kind = device_class(status.st_rdev, sysfs_root)
    if device_kind == "tty":
        return None
    if device_kind is None and character_driver(os.major(status.st_rdev)) == PTY_SLAVE_DRIVER:
        return None
    what = f" (it belongs to the {device_kind} class)" if device_kind else ""
    return (f"{shown} is a character device but not a terminal device{what}, "
            "so it cannot be a serial port.")


def user_name():
    try:
        return pwd.getpwuid(os.geteuid()).pw_name
    except KeyError:
        return f"uid {os.geteuid()}"


def permission_problem(shown, device, status):
    """Root is not stopped by permission bits; anyone else needs read and
    write access, usually through the device's group."""
    if os.geteuid() == 0 or os.access(device, os.R_OK | os.W_OK, effective_ids=True):
        return None
    try:
        group = grp.getgrgid(status.st_gid)
        group_name, members = group.gr_name, group.gr_mem
    except KeyError:
        group_name, members = str(status.st_gid), []
    try:
        owner = pwd.getpwuid(status.st_uid).pw_name
    except KeyError:
        owner = str(status.st_uid)
    user = user_name()
    text = (f"{shown}: user {user} may not read and write it "
            f"({stat.filemode(status.st_mode)} {owner}:{group_name}).\n")
    if status.st_mode & 0o060 != 0o060:
        return text + ("Not even its group may: ask an administrator for a udev rule "
                       "that gives a group access, or run as root.")
    if user in members and status.st_gid not in os.getgroups():
        return text + (f"You are in group {group_name}, but this login started before you "
                       "were added: log out and in again (or start a shell with "
                       f"'newgrp {group_name}').")
    return text + (f"Add yourself to its group {group_name}:\n"
                   f"  sudo usermod -aG {group_name} $USER\n"
                   "then log out and in again: a new group takes effect at the next login.")


def missing_problem(path, sysfs_root, dev_root):
    target = os.path.realpath(path)
    if os.path.islink(path):
        text = f"{path} points to {target}, which does not exist.\n"
    else:
        text = f"{path} does not exist.\n"
    all_ports = port_list.serial_ports(sysfs_root, dev_root)
    note = port_list.nodeless_note(all_ports, dev_root)
    ports = port_list.with_nodes(all_ports)
    if ports:
        names = ", ".join(port.by_id or port.device for port in ports)
        text += f"Serial devices on this machine: {names} (scripts/run-panel --list tells more)."
    else:
        text += ("No serial devices here; a USB adapter shows up as "
                 "/dev/ttyUSB<n> or /dev/ttyACM<n> once plugged in.")
    return text + (f"\n{note}" if note else "")


def in_use_problem(shown, uses):
    by_pid = {}
    for use in uses:
        by_pid.setdefault(use.pid, []).append(use)
    lines = [f"{shown} is in use:"]
    for group in by_pid.values():
        how = ", ".join(use.how for use in group)
        lines.append(f"  process {group[0].pid} ({port_users.command_line(group[0].pid)}) {how}")
    lines.append("Quit that program, or choose another port (scripts/run-panel --list).")
    return "\n".join(lines)


def check(path, sysfs_root="/sys", dev_root="/dev", lock_dir=port_users.DEFAULT_LOCK_DIR):
    """A Verdict for path; a symlink (a /dev/serial/by-id name) counts as
    the device it resolves to."""
    try:
        status = os.stat(path)
    except FileNotFoundError:
        return Verdict([missing_problem(path, sysfs_root, dev_root)], [])
    except OSError as error:
        return Verdict([f"{path}: {error.strerror}."], [])
    device = os.path.realpath(path)
    shown = path if device == path else f"{path} ({device})"
    problem = kind_problem(shown, status, sysfs_root)
    if problem:
        return Verdict([problem], [])
    problems = [permission_problem(shown, device, status)]
    notes = [console_note(shown, status.st_rdev, sysfs_root)]
    uses = port_users.openers(status.st_rdev) + port_users.flock_holders(status)
    lock = port_users.lock_file_use(device, lock_dir)
    if isinstance(lock, port_users.StaleLock):
        notes.append(lock.describe())
    elif isinstance(lock, port_users.RefusingLock):
        problems.append(lock.describe())
    elif lock:
        uses.append(lock)
    if uses:
        problems.append(in_use_problem(shown, uses))
    return Verdict([problem for problem in problems if problem], [note for note in notes if note])
