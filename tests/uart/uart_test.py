#!/usr/bin/env python3
"""The serial library against Linux's 8250 driver on an emulated 16550A.

Boots a guest once, runs the whole case table in it and checks each case
against the emulator's trace of the UART's registers: the divisor latch,
the framing bits of the line control register and DTR and RTS in the
modem control register, as the 16550's register definitions say they
must be. Then ComRead: bytes the far end sends back into the UART when
asked, at several framings, with XON/XOFF on and off, and a break among
them (read_cases.py; the emulated 16550 receives no byte with a parity or
framing error). Fails, never skips, when qemu or the kernel cannot be
had."""

import sys
import time

import driver_test
import guest_table
import read_cases
import uart_cases
import uart_trace

KERNEL_META_PACKAGE = 'linux-image-cloud-amd64'

INIT = guest_table.INIT_HEAD + """# A line unlike the defaults, so that ComOpen's must show.
stty -F /dev/ttyS1 2400 cs7 parenb -parodd cstopb -crtscts
# Output to a file while the table runs: the console's UART must stay
# quiet in the trace.
""" + guest_table.run_guest_lines('SERIAL_COM1=/dev/ttyS1 GUEST_MARK_TTY=ttyS1') + """poweroff -f
"""


def expected_parameters(registers):
    """serial_update_parameters for registers: it shows stick parity as
    the odd or even it is made from."""
    lcr = registers.lcr
    parity = 'N'
    if lcr & uart_cases.LCR_PARITY_ENABLE:
        parity = 'E' if lcr & uart_cases.LCR_EVEN else 'O'
    return (uart_cases.BASE_RATE // registers.divisor, parity, (lcr & 0x03) + 5,
            2 if lcr & uart_cases.LCR_STOP else 1)


def seen_registers(segment):
    """The registers a segment ends with, in the table's terms."""
    if None in (segment.divisor, segment.lcr, segment.mcr):
        return None
    return uart_cases.Registers(segment.divisor, uart_cases.lcr_framing(segment.lcr),
                                segment.mcr & (uart_cases.MCR_DTR | uart_cases.MCR_RTS))


def parameter_problems(case, segment):
    """The line the emulator runs, where the case wrote the registers."""
    if segment.writes and segment.parameters is not None and \
            segment.parameters != expected_parameters(case.registers):
        return [f'emulator runs {segment.parameters}, '
                f'expected {expected_parameters(case.registers)}']
    return []


def run(arguments):
    started = time.monotonic()
    cases = uart_cases.cases()
    reads = read_cases.cases('B', uart_cases.UART.marks)
    booted = driver_test.boot_table(
        arguments, cases + reads, INIT, driver_test.far_end_on_serial,
        ['serial_write', 'serial_update_parameters'], KERNEL_META_PACKAGE, far_breaks=True)
    segments, failed = driver_test.by_mark(uart_trace.segments(booted.trace))
    failed += booted.failed
    failed += driver_test.check_register_table(cases, booted, segments, seen_registers,
                                               parameter_problems, reads)
    return driver_test.finish(failed, booted, started, arguments.work)


if __name__ == '__main__':
    sys.exit(driver_test.main(__doc__, run))
