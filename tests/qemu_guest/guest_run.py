#!/usr/bin/env python3
"""Runs a program built for arm64 inside an arm64 guest (qemu's virt board
with Debian's arm64 kernel) and exits with the program's exit status,
after printing its output: for the tests that qemu-user cannot carry (it
answers ENOSYS to TIOCGEXCL, for one). The program's dynamic loader and
shared libraries come from the library folders, Debian's multiarch ones
and the cross toolchain's by default; the guest has pseudo-terminals, /tmp
and the lock folder, and runs as root.

    guest_run.py --work DIR --kernel-cache DIR [--env NAME=VALUE]... \\
        -- PROGRAM [ARGUMENT]...
"""

import argparse
import os
import re
import shlex
import subprocess
import sys

import guest_table
import guest_vm

KERNEL_META_PACKAGE = 'linux-image-arm64'
# Multiarch first: a program linked against the multiarch C library needs
# its loader, not the cross compiler's copy.
LIBRARY_PATH = ('/usr/lib/aarch64-linux-gnu', '/lib/aarch64-linux-gnu',
                '/usr/aarch64-linux-gnu/lib')
GUEST_LIBRARIES = '/lib'
EXIT_LINE = re.compile(r'^program exit (\d+)$', re.MULTILINE)

INIT = guest_table.INIT_HEAD + """mkdir -p /dev/pts /var/lock /run/lock
mount -t devpts devpts /dev/pts
cd /tmp
"""


def _elf_fields(path, option, pattern):
    result = subprocess.run(['readelf', option, path], check=False, capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise guest_vm.VmError(f'readelf {option} {path} failed: {result.stderr.strip()}')
    return re.findall(pattern, result.stdout)


def _find_library(name, folders):
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return os.path.realpath(path)
    raise guest_vm.VmError(f'no {name} in {":".join(folders)} (an arm64 library the program '
                           'needs: install its Debian package for arm64)')


def _converters(libc):
    """{path in the guest: (host path,)}: the C library's character set
    converters (iconv's gconv modules) beside it, at the path it looks
    for them, as on the board."""
    folder = os.path.join(os.path.dirname(libc), 'gconv')
    return {os.path.relpath(os.path.join(root, name), '/'): (os.path.join(root, name),)
            for root, _, names in os.walk(folder) for name in names}


def program_files(program, folders):
    """{path in the guest: (host path,)}: the program, its dynamic loader
    and every shared library it needs, each library's own needs too, and
    the C library's converters."""
    files = {'program': (program,)}
    interpreters = _elf_fields(program, '-l', r'program interpreter: ([^\]]+)\]')
    if interpreters:
        name = os.path.basename(interpreters[0])
        files[interpreters[0].lstrip('/')] = (_find_library(name, folders),)
    pending = [program]
    seen = set()
    while pending:
        for name in _elf_fields(pending.pop(), '-d', r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]'):
            if name in seen:
                continue
            seen.add(name)
            path = _find_library(name, folders)
            files[f'{GUEST_LIBRARIES.lstrip("/")}/{name}'] = (path,)
            pending.append(path)
            if name == 'libc.so.6':
                files.update(_converters(path))
    return files


def init_script(arguments, environment):
    command = ' '.join(shlex.quote(part) for part in ['/program'] + arguments)
    variables = ' '.join(shlex.quote(pair) for pair in
                         [f'LD_LIBRARY_PATH={GUEST_LIBRARIES}'] + environment)
    return INIT + (f'env {variables} {command} > /tmp/out 2>&1\n'
                   'echo "program exit $?" >> /tmp/out\n'
                   f"echo '{guest_table.GUEST_OUTPUT_START}'\n"
                   'cat /tmp/out\n'
                   f"echo '{guest_table.GUEST_OUTPUT_END}'\n"
                   'poweroff -f\n')


def program_output(console):
    """The lines the program printed, from the console."""
    start = console.find(guest_table.GUEST_OUTPUT_START)
    end = console.find(guest_table.GUEST_OUTPUT_END, start + 1)
    if start < 0 or end < 0:
        return None
    return console[start + len(guest_table.GUEST_OUTPUT_START):end].strip('\r\n')


def run(options):
    machine = guest_vm.ARM_VIRT
    guest_vm.check_tools(machine)
    files = program_files(options.command[0], options.library_path.split(':'))
    image, _, downloaded = guest_vm.kernel(options.kernel_cache, KERNEL_META_PACKAGE)
    print(f'kernel: {image}' + (' (downloaded now)' if downloaded else ' (cached)'))
    os.makedirs(options.work, exist_ok=True)
    archive = guest_vm.initramfs(options.work, init_script(options.command[1:], options.env),
                                 files, guest_vm.busybox(options.kernel_cache, machine))
    console, _ = guest_vm.boot(options.work, image, archive, [], [], machine=machine,
                               timeout_s=options.timeout)
    output = program_output(console)
    if output is None:
        print(f'FAIL: the guest printed no program output\n{console[-3000:]}')
        return 1
    print(output)
    status = EXIT_LINE.search(output)
    return int(status.group(1)) if status else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n', maxsplit=1)[0])
    parser.add_argument('--work', required=True, help='directory for the initramfs and logs')
    parser.add_argument('--kernel-cache', required=True, help='where the kernel is kept')
    parser.add_argument('--library-path', default=':'.join(LIBRARY_PATH),
                        help='folders of arm64 libraries, colon-separated')
    parser.add_argument('--env', action='append', default=[], metavar='NAME=VALUE',
                        help="a variable of the program's environment")
    parser.add_argument('--timeout', type=int, default=guest_vm.BOOT_TIMEOUT_S,
                        help='seconds the guest may run')
    parser.add_argument('command', nargs='+', help='the program and its arguments')
    options = parser.parse_args()
    try:
        return run(options)
    except guest_vm.VmError as error:
        print(f'FAIL: {error}', file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
