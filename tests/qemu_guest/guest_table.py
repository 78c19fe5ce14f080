"""A table of cases as the guest program's steps (guest_steps.cpp), and
its answers read back from the guest's output."""

GUEST_OUTPUT_START = '--- guest output ---'
GUEST_OUTPUT_END = '--- end ---'

# The start of every guest's init script.
INIT_HEAD = """#!/bin/busybox sh
/bin/busybox --install -s /bin
mkdir -p /dev /proc /sys /tmp
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
"""


def steps_text(cases):
    lines = []
    for number, case in enumerate(cases, start=1):
        lines.append(f'case {number}')
        for step, argument in case.steps:
            if step == 'set':
                lines.append(f'set 0x{argument:08x}')
            elif argument is None:
                lines.append(step)
            else:
                lines.append(f'{step} {argument}')
    return '\n'.join(lines) + '\n'


def _output_lines(console):
    """The lines of the guest's output, which its init prints between the
    two markers."""
    inside = False
    for line in console.splitlines():
        line = line.strip()
        if line == GUEST_OUTPUT_START:
            inside = True
        elif line == GUEST_OUTPUT_END:
            inside = False
        elif inside:
            yield line


def _answers(console):
    """(case number, step, result, ms, the words after the time) of each
    step's line."""
    for line in _output_lines(console):
        if ' = ' in line and line.split()[0].isdigit():
            number, step = line.split(' ', 2)[:2]
            answer = line.rsplit(' = ', 1)[1].split()
            yield int(number), step, int(answer[0]), int(answer[1].lstrip('(')), answer[3:]


def guest_results(console):
    """({case number: [(result, ms)]}, the guest's exit line) from the
    guest's output."""
    results = {}
    for number, _, result, ms, _ in _answers(console):
        results.setdefault(number, []).append((result, ms))
    exit_lines = [line for line in _output_lines(console) if line.startswith('guest exit')]
    return results, exit_lines[-1] if exit_lines else None


def guest_reads(console):
    """{case number: [the bytes each read step received]} from the guest's
    output."""
    reads = {}
    for number, step, _, _, rest in _answers(console):
        if step == 'read':
            reads.setdefault(number, []).append(bytes.fromhex(rest[0]) if rest else b'')
    return reads


def run_guest_lines(environment, steps_path='/steps'):
    """The init script's lines that run the guest program with its output
    kept off the console, then print it between the markers."""
    return (f'{environment} /guest_steps {steps_path} > /tmp/out 2>&1\n'
            'echo "guest exit $?" >> /tmp/out\n'
            f"echo '{GUEST_OUTPUT_START}'\n"
            'cat /tmp/out\n'
            f"echo '{GUEST_OUTPUT_END}'\n")
