"""A small sysfs and /dev tree as the kernel lays them out: an FTDI USB
adapter (ttyUSB0, with a /dev/serial/by-id link), a 16550A UART behind
serial_core (ttyS0, the kernel console), a ttyS1 where no UART answered (type 0), and a virtual
console (tty1)."""

import os

BY_ID = "usb-FTDI_FT232R_USB_UART_A10KZ3BQ-if00-port0"
USB_DEVICE = "devices/pci0000:00/0000:00:14.0/usb1/1-2"
UART = "devices/pnp0/00:01"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as attribute:
        attribute.write(text + "\n")


def link(path, target):
    """A relative symlink, as sysfs has them."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if not os.path.exists(target):
        os.makedirs(target)
    os.symlink(os.path.relpath(target, os.path.dirname(path)), path)


def tty(sys_root, device_dir, name, uart_type=None):
    """A tty class entry under device_dir (None: a virtual tty)."""
    parent = os.path.join(sys_root, device_dir or "devices/virtual")
    tty_dir = os.path.join(parent, "tty", name)
    os.makedirs(tty_dir)
    if device_dir:
        link(os.path.join(tty_dir, "device"), parent)
    if uart_type is not None:
        write(os.path.join(tty_dir, "type"), str(uart_type))
    link(os.path.join(sys_root, "class/tty", name), tty_dir)


def make(root):
    """Builds root/sys and root/dev; returns (sysfs root, dev root)."""
    sys_root, dev_root = os.path.join(root, "sys"), os.path.join(root, "dev")
    drivers = os.path.join(sys_root, "bus")

    usb = os.path.join(sys_root, USB_DEVICE)
    for name, value in (("idVendor", "0403"), ("idProduct", "6001"), ("manufacturer", "FTDI"),
                        ("product", "FT232R USB UART"), ("serial", "A10KZ3BQ")):
        write(os.path.join(usb, name), value)
    port = os.path.join(USB_DEVICE, "1-2:1.0/ttyUSB0")
    link(os.path.join(sys_root, port, "driver"), os.path.join(drivers, "usb-serial/drivers/ftdi_sio"))
    link(os.path.join(sys_root, USB_DEVICE, "1-2:1.0/driver"), os.path.join(drivers, "usb/drivers/ftdi_sio"))
    tty(sys_root, port, "ttyUSB0")

    # serial_core's port and controller sit between the UART and its driver.
    link(os.path.join(sys_root, UART, "driver"), os.path.join(drivers, "pnp/drivers/serial"))
    controller = os.path.join(UART, "00:01:0")
    link(os.path.join(sys_root, controller, "driver"), os.path.join(drivers, "serial-base/drivers/ctrl"))
    uart_port = os.path.join(controller, "00:01:0.0")
    link(os.path.join(sys_root, uart_port, "driver"), os.path.join(drivers, "serial-base/drivers/port"))
    tty(sys_root, uart_port, "ttyS0", uart_type=4)

    no_uart = "devices/platform/serial8250"
    link(os.path.join(sys_root, no_uart, "driver"), os.path.join(drivers, "platform/drivers/serial8250"))
    tty(sys_root, no_uart, "ttyS1", uart_type=0)
    tty(sys_root, None, "tty1")
    write(os.path.join(sys_root, "class/tty/console/active"), "tty0 ttyS0")

    for name in ("ttyS0", "ttyS1", "ttyUSB0", "tty1"):
        write(os.path.join(dev_root, name), "")
    link(os.path.join(dev_root, "serial/by-id", BY_ID), os.path.join(dev_root, "ttyUSB0"))
    return sys_root, dev_root
