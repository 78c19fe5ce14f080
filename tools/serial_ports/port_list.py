"""The machine's serial ports, read from sysfs only: listing a port must not
open it, since opening a real port raises DTR and RTS and can reset the board
on the other end."""

import os
import re
from dataclasses import dataclass
from typing import Optional

from printable import printable

# The UART types the kernel reports in /sys/class/tty/ttyS*/type (the answer
# of TIOCGSERIAL); 0 means no UART answered at that address.
UART_TYPES = {1: "8250", 2: "16450", 3: "16550", 4: "16550A", 5: "Cirrus", 6: "16650",
              7: "16650V2", 8: "16750", 9: "Startech", 10: "16C950", 11: "16654",
              12: "16850", 13: "RSA"}
UNKNOWN_UART = 0
# serial_core puts its own port and controller devices between a UART and
# the driver that found it; the driver worth naming sits above them.
SERIAL_CORE_BUS = "serial-base"
MAX_COM_PORT = 256


@dataclass
class UsbDevice:
    vendor: str
    product_id: str
    manufacturer: str
    product: str
    serial: str

    def describe(self):
        text = f"USB {self.vendor}:{self.product_id}"
        maker = " ".join(part for part in (self.manufacturer, self.product) if part)
        if maker:
            text += f" \"{maker}\""
        if self.serial:
            text += f" serial {self.serial}"
        return text


@dataclass
class Port:
    name: str
    device: str
    by_id: Optional[str]
    driver: Optional[str]
    uart_type: Optional[int]
    usb: Optional[UsbDevice]
    console: bool
    node_exists: bool

    def default_com(self):
        """COMn is /dev/ttyS<n-1> unless SERIAL_COMn says otherwise."""
        match = re.fullmatch(r"ttyS(\d+)", self.name)
        if match and int(match.group(1)) < MAX_COM_PORT:
            return int(match.group(1)) + 1
        return None

    def describe(self):
        fields = [self.device]
        if self.by_id:
            fields.append(f"({self.by_id})")
        com = self.default_com()
        fields.append(f"COM{com} by default" if com else "no default COMn")
        fields.append(f"driver {self.driver or 'unknown'}")
        if self.uart_type is not None:
            fields.append(f"UART {UART_TYPES.get(self.uart_type, f'type {self.uart_type}')}")
        if self.usb:
            fields.append(self.usb.describe())
        if self.console:
            fields.append("kernel console")
        return "  ".join(fields)


def read_attribute(directory, name):
    try:
        with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as attribute:
            return printable(attribute.read().strip())
    except OSError:
        return None


def natural_key(name):
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


def driver_of(device_dir, sysfs_root):
    directory = device_dir
    while directory.startswith(sysfs_root + os.sep):
        link = os.path.join(directory, "driver")
        if os.path.exists(link):
            driver = os.path.realpath(link)
            if os.path.basename(os.path.dirname(os.path.dirname(driver))) != SERIAL_CORE_BUS:
                return os.path.basename(driver)
        directory = os.path.dirname(directory)
    return None


def usb_device_of(device_dir, sysfs_root):
    directory = device_dir
    while directory.startswith(sysfs_root + os.sep):
        vendor = read_attribute(directory, "idVendor")
        if vendor:
            return UsbDevice(vendor, read_attribute(directory, "idProduct"),
                             read_attribute(directory, "manufacturer"),
                             read_attribute(directory, "product"),
                             read_attribute(directory, "serial"))
        directory = os.path.dirname(directory)
    return None


def by_id_names(dev_root):
    """Resolved device path -> its /dev/serial/by-id link."""
    directory = os.path.join(dev_root, "serial", "by-id")
    try:
        links = sorted(os.listdir(directory))
    except OSError:
        return {}
    names = {}
    for link in links:
        path = os.path.join(directory, link)
        names.setdefault(os.path.realpath(path), path)
    return names


def console_names(sysfs_root):
    """The ttys the kernel writes its messages to (console=ttyS0)."""
    active = read_attribute(os.path.join(sysfs_root, "class", "tty", "console"), "active")
    return set(active.split()) if active else set()


def serial_ports(sysfs_root="/sys", dev_root="/dev"):
    """The tty devices backed by hardware, in name order. A ttyS entry
    counts only when a UART answered there. A container or chroot may see
    the host's sysfs without the device nodes: node_exists tells."""
    sysfs_root = os.path.realpath(sysfs_root)
    class_dir = os.path.join(sysfs_root, "class", "tty")
    try:
        names = sorted(os.listdir(class_dir), key=natural_key)
    except OSError:
        return []
    stable_names = by_id_names(dev_root)
    consoles = console_names(sysfs_root)
    ports = []
    for name in names:
        tty_dir = os.path.join(class_dir, name)
        device_link = os.path.join(tty_dir, "device")
        if not os.path.exists(device_link):
            continue  # virtual consoles, ptmx and the like
        uart_type = read_attribute(tty_dir, "type")
        uart_type = int(uart_type) if uart_type and uart_type.isdigit() else None
        if uart_type == UNKNOWN_UART or (uart_type is None and name.startswith("ttyS")):
            continue  # no UART answered at that address
        device_dir = os.path.realpath(device_link)
        device = os.path.join(dev_root, name)
        ports.append(Port(name, device, stable_names.get(os.path.realpath(device)),
                          driver_of(device_dir, sysfs_root), uart_type,
                          usb_device_of(device_dir, sysfs_root), name in consoles,
                          os.path.exists(device)))
    return ports


def with_nodes(ports):
    return [port for port in ports if port.node_exists]


def nodeless_note(ports, dev_root):
    """A line on the ports sysfs knows but dev_root lacks, or None."""
    names = [port.name for port in ports if not port.node_exists]
    if not names:
        return None
    return (f"sysfs also knows {', '.join(names)}, but {dev_root} has no device node for "
            f"{'it' if len(names) == 1 else 'them'} (a container or chroot?).")


def list_text(ports, dev_root="/dev"):
    note = nodeless_note(ports, dev_root)
    ports = with_nodes(ports)
    if not ports:
        text = ("No serial ports found. A USB adapter shows up as /dev/ttyUSB<n> or "
                "/dev/ttyACM<n> once plugged in.")
        return "\n".join(line for line in (text, note) if line) + "\n"
    lines = [port.describe() for port in ports]
    if note:
        lines.append(note)
    example = next((port.by_id or port.device for port in ports if port.default_com() != 1),
                   "<device>")
    lines += ["",
              "COMn is /dev/ttyS<n-1> by default. To make COM1 another port:",
              f"  SERIAL_COM1={example} build/native/testpanel/testpanel",
              f"  scripts/run-panel --device {example}",
              "A /dev/serial/by-id name stays the same when the adapter is plugged in again."]
    return "\n".join(lines) + "\n"
