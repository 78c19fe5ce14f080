"""serial_ports.py list: on a fixture sysfs tree, and on this machine."""

import os
import re
import tempfile
import unittest

import sysfs_fixture
from tool import run_tool


class FixtureList(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.sys_root, self.dev = sysfs_fixture.make(scratch.name)

    def listing(self):
        result = run_tool("--sysfs-root", self.sys_root, "--dev-root", self.dev, "list")
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_one_line_a_port_with_what_sysfs_knows(self):
        by_id = f"{self.dev}/serial/by-id/{sysfs_fixture.BY_ID}"
        ports = self.listing().split("\n\n")[0].splitlines()
        self.assertEqual(ports, [
            f"{self.dev}/ttyS0  COM1 by default  driver serial  UART 16550A  kernel console",
            f"{self.dev}/ttyUSB0  ({by_id})  no default COMn  driver ftdi_sio  "
            "USB 0403:6001 \"FTDI FT232R USB UART\" serial A10KZ3BQ",
        ])

    def test_tells_how_to_make_a_port_com1_by_its_stable_name(self):
        by_id = f"{self.dev}/serial/by-id/{sysfs_fixture.BY_ID}"
        text = self.listing()
        self.assertIn(f"SERIAL_COM1={by_id} ", text)
        self.assertIn(f"scripts/run-panel --device {by_id}\n", text)

    def test_descriptor_strings_cannot_reach_the_terminal_raw(self):
        product = os.path.join(self.sys_root, sysfs_fixture.USB_DEVICE, "product")
        with open(product, "w") as attribute:
            attribute.write("UART\x1b]0;owned\x07\n")
        self.assertIn('"FTDI UART\\x1b]0;owned\\x07"', self.listing())

    def test_missing_device_names_the_ports_there_are(self):
        result = run_tool("--sysfs-root", self.sys_root, "--dev-root", self.dev,
                          "check", "/dev/ttyUSB7")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, (
            "/dev/ttyUSB7 does not exist.\n"
            f"Serial devices on this machine: {self.dev}/ttyS0, "
            f"{self.dev}/serial/by-id/{sysfs_fixture.BY_ID} (scripts/run-panel --list tells more).\n"))

    def test_ports_without_a_device_node_are_not_offered_but_named(self):
        """A container or chroot with the host's sysfs and its own /dev."""
        os.remove(os.path.join(self.dev, "ttyS0"))
        note = (f"sysfs also knows ttyS0, but {self.dev} has no device node for it "
                "(a container or chroot?).\n")
        for command in (["list"], ["check", "/dev/ttyUSB7"]):
            with self.subTest(command=command[0]):
                result = run_tool("--sysfs-root", self.sys_root, "--dev-root", self.dev, *command)
                self.assertIn(note, result.stdout + result.stderr)
                self.assertNotIn(f"{self.dev}/ttyS0", result.stdout + result.stderr)
                self.assertIn(f"{self.dev}/serial/by-id/{sysfs_fixture.BY_ID}",
                              result.stdout + result.stderr)

    def test_no_ports(self):
        empty = os.path.join(os.path.dirname(self.sys_root), "empty")
        os.makedirs(os.path.join(empty, "class", "tty"))
        result = run_tool("--sysfs-root", empty, "--dev-root", self.dev, "list")
        self.assertEqual(result.returncode, 0)
        self.assertIn("No serial ports found.", result.stdout)


class MachineList(unittest.TestCase):
    def test_ttyS_lines_only_where_the_kernel_found_a_uart(self):
        result = run_tool("list")
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = set(re.findall(r"^/dev/(ttyS\d+) ", result.stdout, re.MULTILINE))
        with_uart = set()
        for name in os.listdir("/sys/class/tty"):
            try:
                with open(f"/sys/class/tty/{name}/type") as uart_type:
                    if name.startswith("ttyS") and uart_type.read().strip() != "0":
                        with_uart.add(name)
            except OSError:
                pass
        self.assertEqual(shown, with_uart)


if __name__ == "__main__":
    unittest.main()
