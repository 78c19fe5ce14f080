#!/usr/bin/env python3
"""Lists the machine's serial ports, or tells whether one can be used and,
if not, why and what to do. Never opens a device.

  serial_ports.py list           one line a port, and how to make it COM1
  serial_ports.py check DEVICE   exit 0 when DEVICE can be used, else 1 and
                                 the reasons on stderr

SERIAL_LOCK_DIR names the folder of UUCP lock files (default /var/lock).
"""

import argparse
import os
import sys

import device_check
import port_list
import port_users

EXIT_UNUSABLE = 1


def main():
    parser = argparse.ArgumentParser(
        description="List serial ports, or check whether one can be used (never opens a device).")
    parser.add_argument("--sysfs-root", default="/sys", help=argparse.SUPPRESS)
    parser.add_argument("--dev-root", default="/dev", help=argparse.SUPPRESS)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("list", help="one line a serial port")
    check = commands.add_parser("check", help="can DEVICE be used, and if not, why")
    check.add_argument("device")
    arguments = parser.parse_args()

    if arguments.command == "list":
        sys.stdout.write(port_list.list_text(
            port_list.serial_ports(arguments.sysfs_root, arguments.dev_root), arguments.dev_root))
        return 0

    lock_dir = os.environ.get("SERIAL_LOCK_DIR") or port_users.DEFAULT_LOCK_DIR
    verdict = device_check.check(arguments.device, arguments.sysfs_root, arguments.dev_root,
                                 lock_dir)
    for note in verdict.notes:
        print(f"note: {note}", file=sys.stderr)
    if not verdict.usable:
        print("\n".join(verdict.problems), file=sys.stderr)
        return EXIT_UNUSABLE
    return 0


if __name__ == "__main__":
    sys.exit(main())
