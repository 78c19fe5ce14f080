"""What the driver tests' scripts share: booting the guest with the case
table and a far end, reading back the guest's answers, the bytes its
reads received and the trace's cases, the closing lines, and the command
line."""

import argparse
import os
import sys
import time
from dataclasses import dataclass

from far_end import FarEnd
import guest_table
import guest_vm
import read_cases
from word_cases import PANEL_BYTES

# The chardev of the port under test's line; far_end.py is at its end.
FAR_CHARDEV = 'far'


def far_end_on_serial(chardev):
    """The qemu arguments that put the board's next serial port on the far
    end (chardev: its option)."""
    return ['-chardev', chardev, '-serial', f'chardev:{FAR_CHARDEV}']


@dataclass
class Booted:
    results: dict       # {case number: [(result, ms)]}
    reads: dict         # {case number: [bytes received]}
    console: str
    trace: str
    far_end: bytes      # what the port sent
    seconds: float      # boot and table
    failed: int         # 1 when the guest program did not end well


def boot_table(arguments, cases, init, devices, traces, kernel_package, modules=(),
               on_console=None, machine=guest_vm.PC, far_breaks=False):
    """Boots the guest on machine with the guest program, the table's steps
    and the modules (loaded by init from /modules in /modules/load.order);
    devices(the far end's chardev option) gives the qemu arguments of the
    port under test; far_breaks: the far end sends breaks (far_end.py)."""
    guest_vm.check_tools(machine)
    image, module_paths, downloaded = guest_vm.kernel(arguments.kernel_cache, kernel_package,
                                                      modules)
    print(f'kernel: {image}' + (' (downloaded now)' if downloaded else ' (cached)'))
    files = {'guest_steps': (arguments.guest,), 'steps': guest_table.steps_text(cases)}
    if module_paths:
        names = [os.path.basename(path) for path in module_paths]
        print('modules: ' + ', '.join(names))
        files.update({f'modules/{name}': (path,) for name, path in zip(names, module_paths)})
        files['modules/load.order'] = ''.join(name[:-len('.ko')] + '\n' for name in names)
    os.makedirs(arguments.work, exist_ok=True)
    archive = guest_vm.initramfs(arguments.work, init, files,
                                 guest_vm.busybox(arguments.kernel_cache, machine))
    far = FarEnd(arguments.work, far_breaks)
    started = time.monotonic()
    console, trace = guest_vm.boot(arguments.work, image, archive,
                                   devices(far.chardev(FAR_CHARDEV)), traces, on_console, machine)
    seconds = time.monotonic() - started
    far_end = far.close()
    results, exit_line = guest_table.guest_results(console)
    failed = report(far.problems, 'far end answered every request')
    if exit_line != 'guest exit 0':
        print(f'FAIL guest program: {exit_line or "no exit line"}\n{console[-3000:]}')
        failed += 1
    return Booted(results, guest_table.guest_reads(console), console, trace, far_end, seconds,
                  failed)


def by_mark(segments):
    """{case number: segment}, and 1 when the trace had no start mark."""
    if segments is None:
        print('FAIL no start mark in the trace')
        return {}, 1
    return {segment.mark: segment for segment in segments}, 0


def case_problems(case, results, segment, seen, before):
    """Problems found with one case of a register table (case.results,
    case.registers): its answers, the registers seen at its end, and a
    refused word that changed them; empty when it passed."""
    problems = []
    if results != case.results:
        problems.append(f'answers {results}, expected {case.results}')
    if segment is None:
        return problems + ['no trace of this case']
    if seen != case.registers:
        problems.append(f'expected {case.registers.describe()}')
    if 2 in case.results and before is not None and seen != before:
        problems.append('a refused word changed the registers')
    return problems


def check_register_table(cases, booted, segments, seen_registers,
                         more_problems=lambda case, segment: [], reads=()):
    """Checks every case against the registers its segment ends with
    (seen_registers(segment), None when not all are known), the ComRead
    cases reads that follow them (check_reads), and the bytes the UART
    sent (segment.sent) and the far end got against the panel's and the
    reads' requests; prints a line each. more_problems(case, segment) adds
    a UART's own checks. Returns the count of failed checks."""
    failed = 0
    sent = bytearray()
    before = None
    for number, case in enumerate(cases, start=1):
        segment = segments.get(number)
        answers = [result for result, _ in booted.results.get(number, [])]
        seen = None if segment is None else seen_registers(segment)
        problems = case_problems(case, answers, segment, seen, before)
        if segment is not None:
            sent += segment.sent
            problems += more_problems(case, segment)
        before = seen
        registers = 'nothing seen' if seen is None else \
            f'{seen.describe()}  ({segment.writes} writes)'
        failed += report(problems, f'{number:2} {case.name:55} -> {answers}  {registers}')
    failed += check_reads(reads, len(cases) + 1, booted.results, booted.reads)
    for number in range(len(cases) + 1, len(cases) + len(reads) + 1):
        if number in segments:
            sent += segments[number].sent
    expected = PANEL_BYTES + read_cases.asked(reads)
    for what, got in (('bytes the UART sent', bytes(sent)),
                      ('bytes at the far end', booted.far_end)):
        problems = [] if got == expected else [f'expected {expected!r}']
        failed += report(problems, f'   {what}: {got!r}')
    return failed


def report(problems, line):
    """Prints a check's line and its problems; 1 when it failed."""
    print(f'{"FAIL" if problems else "ok  "} {line}')
    for problem in problems:
        print(f'         {problem}')
    return 1 if problems else 0


def check_reads(reads, first, results, received):
    """Checks the ComRead cases reads, numbered from first, against the
    guest's answers and the bytes its reads received; the count of those
    that failed."""
    failed = 0
    for number, case in enumerate(reads, start=first):
        answers = results.get(number, [])
        got = received.get(number, [])
        shown = ', '.join(f'{result} ({ms} ms)' if ms > 1 else str(result)
                          for result, ms in answers)
        failed += report(read_cases.check(case, answers, got),
                         f'{number:2} {case.name:52} -> {shown}')
    return failed


def finish(failed, booted, started, work):
    print(f'guest boot and table: {booted.seconds:.1f} s; whole test: '
          f'{time.monotonic() - started:.1f} s')
    if failed:
        print(f'{failed} check(s) failed; trace in {work}')
    return 1 if failed else 0


def main(description, run, extra=()):
    """Runs run(arguments); extra: (option, help) pairs a test adds."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument('--guest', required=True, help='the statically linked guest program')
    parser.add_argument('--work', required=True, help='directory for the initramfs and logs')
    parser.add_argument('--kernel-cache', required=True, help='where the kernel is kept')
    for option, help_ in extra:
        parser.add_argument(option, required=True, help=help_)
    arguments = parser.parse_args()
    try:
        return run(arguments)
    except guest_vm.VmError as error:
        print(f'FAIL: {error}', file=sys.stderr)
        return 1
