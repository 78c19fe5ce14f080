#!/usr/bin/env python3
"""The serial library against Linux's amba-pl011 driver on an emulated
PL011, the UART of ARM boards such as the Raspberry Pi's /dev/ttyAMA0.

Boots an arm64 guest (qemu's virt board) once, runs the whole case table
in it and checks each case against the emulator's trace of the UART's
registers: the baud rate divisor, the framing bits of the line control
register and the modem-line and flow bits of the control register, as the
PL011's register definitions say they must be. Then ComRead: bytes the
far end sends back into the UART when asked, at several framings, with
XON/XOFF on and off, and a break among them (read_cases.py; the emulated
PL011 receives no byte with a parity or framing error). Fails, never
skips, when qemu, the kernel or the arm64 guest program cannot be had."""

import os
import re
import sys
import time

import driver_test
import guest_table
import guest_vm
import pl011_cases
import pl011_trace
import read_cases

KERNEL_META_PACKAGE = 'linux-image-arm64'
CLOCK_LINE = re.compile(r'^uartclk ([0-9a-f ]+)$', re.MULTILINE)

INIT = guest_table.INIT_HEAD + """# The UART's reference clock as the board's device tree gives it.
echo "uartclk $(od -An -tx1 /sys/firmware/devicetree/base/apb-pclk/clock-frequency)"
# A line unlike the defaults, so that ComOpen's must show.
stty -F /dev/ttyAMA0 2400 cs7 parenb -parodd cstopb -crtscts
""" + guest_table.run_guest_lines('SERIAL_COM1=/dev/ttyAMA0 GUEST_MARK_TTY=ttyS0') + """poweroff -f
"""


def seen_registers(segment):
    """The registers a segment ends with, in the table's terms."""
    if None in (segment.ibrd, segment.fbrd, segment.lcrh, segment.cr):
        return None
    return pl011_cases.Registers(segment.ibrd, segment.fbrd,
                                 pl011_cases.lcrh_framing(segment.lcrh),
                                 segment.cr & pl011_cases.CR_LINES)


def clock_problems(console):
    """The board must give the UART the clock the table is worked out for."""
    match = CLOCK_LINE.search(console)
    if match is None:
        return ['the guest printed no clock']
    clock = int(match.group(1).replace(' ', ''), 16)
    return [] if clock == pl011_cases.UARTCLK else \
        [f'the device tree gives {clock} Hz, the table is for {pl011_cases.UARTCLK}']


def run(arguments):
    started = time.monotonic()
    if not os.path.exists(arguments.guest):
        raise guest_vm.VmError(f'no arm64 guest program {arguments.guest}: the build makes it '
                               'with aarch64-linux-gnu-g++ (Debian package '
                               'crossbuild-essential-arm64)')
    cases = pl011_cases.cases()
    reads = read_cases.cases('B', pl011_cases.PL011.marks)
    booted = driver_test.boot_table(
        arguments, cases + reads, INIT, driver_test.far_end_on_serial,
        ['pl011_write', 'serial_write'], KERNEL_META_PACKAGE, machine=guest_vm.ARM_VIRT,
        far_breaks=True)
    failed = booted.failed + driver_test.report(clock_problems(booted.console),
                                                f'   UARTCLK {pl011_cases.UARTCLK} Hz')
    segments, no_mark = driver_test.by_mark(pl011_trace.segments(booted.trace))
    failed += no_mark
    failed += driver_test.check_register_table(cases, booted, segments, seen_registers,
                                               reads=reads)
    return driver_test.finish(failed, booted, started, arguments.work)


if __name__ == '__main__':
    sys.exit(driver_test.main(__doc__, run))
