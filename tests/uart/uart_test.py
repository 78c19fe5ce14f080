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
from word_cases import PANEL_BYTES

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


def check_case(case, results, segment, seen, before):
    """Problems found with one case; empty when it passed."""
    problems = []
    if results != case.results:
        problems.append(f'answers {results}, expected {case.results}')
    if segment is None:
        return problems + ['no trace of this case']
    if seen != case.registers:
        problems.append(f'expected {case.registers.describe()}')
    if 2 in case.results and before is not None and seen != before:
        problems.append('a refused word changed the registers')
    if segment.writes and segment.parameters is not None and \
            segment.parameters != expected_parameters(case.registers):
        problems.append(f'emulator runs {segment.parameters}, '
                        f'expected {expected_parameters(case.registers)}')
    return problems


def run(arguments):
    started = time.monotonic()
    cases = uart_cases.cases()
    reads = read_cases.cases('B', uart_cases.UART.marks)
    booted = driver_test.boot_table(
        arguments, cases + reads, INIT,
        lambda chardev: ['-chardev', chardev, '-serial', f'chardev:{driver_test.FAR_CHARDEV}'],
        ['serial_write', 'serial_update_parameters'], KERNEL_META_PACKAGE, far_breaks=True)
    segments, failed = driver_test.by_mark(uart_trace.segments(booted.trace))
    failed += booted.failed
    sent = bytearray()
    before = None
    for number, case in enumerate(cases, start=1):
        segment = segments.get(number)
        answers = [result for result, _ in booted.results.get(number, [])]
        seen = None if segment is None else seen_registers(segment)
        problems = check_case(case, answers, segment, seen, before)
        if segment is not None:
            sent += segment.sent
        before = seen
        registers = 'nothing seen' if seen is None else \
            f'{seen.describe()}  ({segment.writes} writes)'
        failed += driver_test.report(problems, f'{number:2} {case.name:55} -> {answers}  '
                                               f'{registers}')
    failed += driver_test.check_reads(reads, len(cases) + 1, booted.results, booted.reads)
    for number in range(len(cases) + 1, len(cases) + len(reads) + 1):
        if number in segments:
            sent += segments[number].sent
    expected = PANEL_BYTES + read_cases.asked(reads)
    for what, got in (('bytes the UART sent', bytes(sent)),
                      ('bytes at the far end', booted.far_end)):
        problems = [] if got == expected else [f'expected {expected!r}']
        failed += driver_test.report(problems, f'   {what}: {got!r}')
    return driver_test.finish(failed, booted, started, arguments.work)


if __name__ == '__main__':
    sys.exit(driver_test.main(__doc__, run))
