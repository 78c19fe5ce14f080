#!/usr/bin/env python3
"""The serial library against Linux's 8250 driver on an emulated 16550A.

Boots a guest once, runs the whole case table in it and checks each case
against the emulator's trace of the UART's registers: the divisor latch,
the framing bits of the line control register and DTR and RTS in the
modem control register, as the 16550's register definitions say they
must be. Fails, never skips, when qemu or the kernel cannot be had."""

import argparse
import os
import sys
import time

import guest_table
import guest_vm
import uart_cases
import uart_trace

PANEL_BYTES = b'Aabc12345'
KERNEL_META_PACKAGE = 'linux-image-cloud-amd64'

INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
mkdir -p /dev /proc /sys /tmp
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
# A line unlike the defaults, so that ComOpen's must show.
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
    guest_vm.check_tools()
    image, _, downloaded = guest_vm.kernel(arguments.kernel_cache, KERNEL_META_PACKAGE)
    print(f'kernel: {image}' + (' (downloaded now)' if downloaded else ' (cached)'))
    os.makedirs(arguments.work, exist_ok=True)
    archive = guest_vm.initramfs(arguments.work, INIT, {
        'guest_steps': (arguments.guest,), 'steps': guest_table.steps_text(cases)})
    far = os.path.join(arguments.work, 'far_end.bin')
    if os.path.exists(far):
        os.remove(far)
    booted = time.monotonic()
    console, trace = guest_vm.boot(
        arguments.work, image, archive,
        ['-chardev', f'file,id=far,path={far}', '-serial', 'chardev:far'],
        ['serial_write', 'serial_update_parameters'])
    finished = time.monotonic()
    with open(far, 'rb') as far_file:
        far_end = far_file.read()

    results, exit_line = guest_table.guest_results(console)
    segments = uart_trace.segments(trace)
    failed = 0
    if exit_line != 'guest exit 0':
        print(f'FAIL guest program: {exit_line or "no exit line"}\n{console[-3000:]}')
        failed += 1
    if segments is None:
        print('FAIL no start mark in the trace')
        segments = []
    by_mark = {segment.mark: segment for segment in segments}
    sent = bytearray()
    before = None
    for number, case in enumerate(cases, start=1):
        segment = by_mark.get(number)
        answers = [result for result, _ in results.get(number, [])]
        seen = None if segment is None else seen_registers(segment)
        problems = check_case(case, answers, segment, seen, before)
        if segment is not None:
            sent += segment.sent
        before = seen
        status = 'FAIL' if problems else 'ok  '
        failed += bool(problems)
        registers = 'nothing seen' if seen is None else \
            f'{seen.describe()}  ({segment.writes} writes)'
        print(f'{status} {number:2} {case.name:55} -> {answers}  {registers}')
        for problem in problems:
            print(f'         {problem}')
    for what, got in (('bytes the UART sent', bytes(sent)), ('bytes at the far end', far_end)):
        ok = got == PANEL_BYTES
        failed += not ok
        print(f'{"ok  " if ok else "FAIL"}    {what}: {got!r}, expected {PANEL_BYTES!r}')
    print(f'guest boot and table: {finished - booted:.1f} s; whole test: '
          f'{time.monotonic() - started:.1f} s')
    if failed:
        print(f'{failed} check(s) failed; trace in {arguments.work}')
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--guest', required=True, help='the statically linked guest program')
    parser.add_argument('--work', required=True, help='directory for the initramfs and logs')
    parser.add_argument('--kernel-cache', required=True, help='where the kernel is kept')
    arguments = parser.parse_args()
    try:
        return run(arguments)
    except guest_vm.VmError as error:
        print(f'FAIL: {error}', file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
