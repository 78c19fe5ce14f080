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


def guest_results(console):
    """({case number: [(result, ms)]}, the guest's exit line) from the
    guest's output, which its init prints between the two markers."""
    results = {}
    exit_line = None
    inside = False
    for line in console.splitlines():
        line = line.strip()
        if line == GUEST_OUTPUT_START:
            inside = True
        elif line == GUEST_OUTPUT_END:
            inside = False
        elif inside and line.startswith('guest exit'):
            exit_line = line
        elif inside and ' = ' in line and line.split()[0].isdigit():
            number = int(line.split(' ', 1)[0])
            answer = line.rsplit(' = ', 1)[1].split()
            results.setdefault(number, []).append((int(answer[0]), int(answer[1].lstrip('('))))
    return results, exit_line


def run_guest_lines(environment, steps_path='/steps'):
    """The init script's lines that run the guest program with its output
    kept off the console, then print it between the markers."""
    return (f'{environment} /guest_steps {steps_path} > /tmp/out 2>&1\n'
            'echo "guest exit $?" >> /tmp/out\n'
            f"echo '{GUEST_OUTPUT_START}'\n"
            'cat /tmp/out\n'
            f"echo '{GUEST_OUTPUT_END}'\n")
