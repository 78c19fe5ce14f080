"""A tiny Linux guest under qemu (TCG, no KVM), on a PC or an arm64 board:
a Debian kernel, fetched as a package and unpacked, never installed, of
which only the image and the modules asked for are kept; an initramfs
with busybox, the guest program and its steps; the guest's output read
back from the console; the emulator's monitor (QMP) for plugging devices
while the guest runs."""

import glob
import json
import os
import re
import shutil
import socket
import subprocess
import time
from dataclasses import dataclass

BUSYBOX = '/bin/busybox'
BOOT_TIMEOUT_S = 300
POLL_S = 0.1


@dataclass(frozen=True)
class Machine:
    """An emulated board and how its kernel's console reaches the host."""
    qemu: str
    qemu_package: str
    architecture: str   # Debian's name, for the kernel's and busybox's packages
    arguments: tuple    # the board, its processor and memory
    console: tuple      # what puts the chardev 'console' on the kernel's console
    kernel_console: str


PC = Machine('qemu-system-x86_64', 'qemu-system-x86', 'amd64',
             ('-machine', 'pc', '-m', '256'), ('-serial', 'chardev:console'), 'ttyS0')
# The console, and the guest program's case marks, on a 16550 on the PCI
# bus: the board's own UART, a PL011, is left to the test. The memory
# holds the initramfs unpacked, a sanitized test program's tens of
# megabytes among it.
ARM_VIRT = Machine('qemu-system-aarch64', 'qemu-system-arm', 'arm64',
                   ('-machine', 'virt', '-cpu', 'cortex-a53', '-m', '1024'),
                   ('-device', 'pci-serial,chardev=console'), 'ttyS0')


class VmError(Exception):
    """The guest could not be run; the message says what is missing or
    what went wrong."""


def _run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, text=True, **kwargs)


def _is_static(path):
    """True when the program names no dynamic loader."""
    with open(path, 'rb') as elf:
        return b'/lib64/ld-linux' not in elf.read(1 << 16)


def _host_architecture():
    return _run(['dpkg', '--print-architecture']).stdout.strip()


def check_tools(machine=PC):
    missing = []
    if shutil.which(machine.qemu) is None:
        missing.append(f'{machine.qemu} (Debian package {machine.qemu_package}, installed '
                       'with --no-install-recommends)')
    if machine.architecture == _host_architecture() and \
            (not os.path.exists(BUSYBOX) or not _is_static(BUSYBOX)):
        missing.append(f'a statically linked {BUSYBOX} (Debian package busybox-static)')
    if shutil.which('cpio') is None:
        missing.append('cpio (Debian package cpio)')
    for tool in ('apt-get', 'apt-cache', 'dpkg-deb'):
        if shutil.which(tool) is None:
            missing.append(f'{tool} (the kernel comes as a Debian package)')
    if missing:
        raise VmError('missing: ' + '; '.join(missing))


def _kernel_package(meta_package):
    """The versioned package a kernel meta package depends on."""
    result = _run(['apt-cache', 'depends', meta_package])
    for line in result.stdout.splitlines():
        line = line.strip()
        if line.startswith('Depends:') and line.split()[1].startswith('linux-image-'):
            return line.split()[1]
    return None


def _module_name(path):
    return os.path.basename(path)[:-len('.ko')].replace('_', '-')


def _module_depends(data):
    """The modules a module's .modinfo names as its dependencies."""
    match = re.search(rb'\0depends=([^\0]*)', data)
    names = match.group(1).decode() if match else ''
    return [name.replace('_', '-') for name in names.split(',') if name]


def _keep_modules(unpacked, wanted, folder):
    """Copies the wanted modules and everything they depend on into folder
    and writes load.order there, dependencies first. Debian 12's kernels
    ship them uncompressed, as busybox's insmod needs them."""
    found = {_module_name(path): path for path in
             glob.glob(os.path.join(unpacked, 'lib', 'modules', '*', 'kernel', '**', '*.ko'),
                       recursive=True)}
    order = []

    def add(name, chain):
        if name in order:
            return
        if name not in found:
            raise VmError(f'the kernel package has no module {name} (needed by {chain})')
        with open(found[name], 'rb') as module:
            data = module.read()
        for depend in _module_depends(data):
            add(depend, f'{name} < {chain}')
        with open(os.path.join(folder, f'{name}.ko'), 'wb') as out:
            out.write(data)
        order.append(name)
    for name in wanted:
        add(name.replace('_', '-'), 'the test')
    with open(os.path.join(folder, 'load.order'), 'w') as out:
        out.write('\n'.join(order) + '\n')


def _cached_modules(folder, wanted):
    """The cached modules in load order ([] when none are wanted), or None
    when one is missing."""
    if not wanted:
        return []
    order_file = os.path.join(folder, 'load.order')
    if not os.path.exists(order_file):
        return None
    with open(order_file) as order:
        names = order.read().split()
    if any(name.replace('_', '-') not in names for name in wanted):
        return None
    return [os.path.join(folder, f'{name}.ko') for name in names]


def _unpack_package(cache, package):
    """Downloads package (name[:architecture]) into cache and unpacks it
    into cache/unpacked, which it returns; the .deb is removed."""
    os.makedirs(cache, exist_ok=True)
    unpacked = os.path.join(cache, 'unpacked')
    shutil.rmtree(unpacked, ignore_errors=True)
    for old in glob.glob(os.path.join(cache, '*.deb')):
        os.remove(old)
    result = _run(['apt-get', 'download', package], cwd=cache)
    debs = glob.glob(os.path.join(cache, f'{package.split(":")[0]}_*.deb'))
    if result.returncode != 0 or not debs:
        raise VmError(f'apt-get download {package} failed:\n{result.stderr.strip()}')
    result = _run(['dpkg-deb', '-x', debs[0], unpacked])
    os.remove(debs[0])
    if result.returncode != 0:
        raise VmError(f'dpkg-deb -x {debs[0]} failed:\n{result.stderr.strip()}')
    return unpacked


def kernel(cache, meta_package, modules=()):
    """(image, module paths in load order, downloaded): the kernel of
    meta_package and the modules asked for with their dependencies, kept
    under cache; its package is downloaded only when they are not there
    yet."""
    package = _kernel_package(meta_package)
    if package is None:
        images = sorted(glob.glob(os.path.join(cache, '*', 'vmlinuz')))
        cached = _cached_modules(os.path.dirname(images[-1]), modules) if images else None
        if cached is not None:
            return images[-1], cached, False
        raise VmError(f'cannot resolve {meta_package}: run apt-get update, check that the '
                      'Debian archive is in the apt sources and, for a foreign kernel, that '
                      'dpkg --print-foreign-architectures lists its architecture')
    folder = os.path.join(cache, package.split(':')[0])
    image = os.path.join(folder, 'vmlinuz')
    cached = _cached_modules(folder, modules)
    if os.path.exists(image) and cached is not None:
        return image, cached, False
    unpacked = _unpack_package(cache, package)
    images = glob.glob(os.path.join(unpacked, 'boot', 'vmlinuz-*'))
    if not images:
        raise VmError(f'{package} holds no boot/vmlinuz-*')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if modules:
        _keep_modules(unpacked, modules, folder)
    os.rename(images[0], image)
    shutil.rmtree(unpacked)
    return image, _cached_modules(folder, modules), True


def busybox(cache, machine):
    """A statically linked busybox for machine: the host's own, or for a
    foreign architecture, the one of Debian's busybox-static for it, kept
    under cache."""
    if machine.architecture == _host_architecture():
        return BUSYBOX
    kept = os.path.join(cache, f'busybox-{machine.architecture}')
    if not os.path.exists(kept):
        unpacked = _unpack_package(cache, f'busybox-static:{machine.architecture}')
        shutil.copy(os.path.join(unpacked, 'bin', 'busybox'), kept)
        shutil.rmtree(unpacked)
    return kept


def initramfs(work, init, files, busybox_path=BUSYBOX):
    """A newc cpio archive with busybox, the init script and files, a
    {path in the guest: text, or bytes, or (host path,)} mapping."""
    root = os.path.join(work, 'root')
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, 'bin'))
    shutil.copy(busybox_path, os.path.join(root, 'bin', 'busybox'))
    for name, content in dict(files, init=init).items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, tuple):
            shutil.copy(content[0], path)
        else:
            with open(path, 'wb') as out:
                out.write(content.encode() if isinstance(content, str) else content)
    os.chmod(os.path.join(root, 'init'), 0o755)
    names = sorted(os.path.relpath(os.path.join(d, f), root)
                   for d, dirs, names in os.walk(root) for f in dirs + names)
    archive = os.path.join(work, 'initramfs.cpio')
    with open(archive, 'wb') as out:
        result = subprocess.run(['cpio', '--quiet', '-o', '-H', 'newc'], cwd=root,
                                input='\n'.join(names).encode(), stdout=out,
                                stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise VmError(f'cpio failed: {result.stderr.decode().strip()}')
    return archive


class Monitor:
    """The emulator's QMP monitor on a unix socket."""

    def __init__(self, path):
        self.path = path
        self.connection = None
        self.buffered = b''

    def _message(self):
        while b'\n' not in self.buffered:
            chunk = self.connection.recv(4096)
            if not chunk:
                raise VmError('the monitor closed')
            self.buffered += chunk
        line, self.buffered = self.buffered.split(b'\n', 1)
        return json.loads(line)

    def _connect(self):
        self.connection = socket.socket(socket.AF_UNIX)
        self.connection.settimeout(30)
        self.connection.connect(self.path)
        self._message()  # the greeting
        self.execute('qmp_capabilities')

    def execute(self, command, **arguments):
        """The command's answer; VmError when it failed."""
        if self.connection is None:
            self._connect()
        self.connection.sendall(json.dumps({'execute': command,
                                            'arguments': arguments}).encode() + b'\n')
        while True:
            message = self._message()
            if 'error' in message:
                raise VmError(f'monitor: {command} failed: {message["error"]}')
            if 'return' in message:
                return message['return']

    def wait_event(self, name, timeout_s=30):
        """Waits until the emulator reports the event."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            if self._message().get('event') == name:
                return
        raise VmError(f'monitor: no {name} within {timeout_s} s')

    def close(self):
        if self.connection is not None:
            self.connection.close()


def _read(path, mode='r'):
    if not os.path.exists(path):
        return '' if mode == 'r' else b''
    with open(path, mode, **({} if 'b' in mode else {'errors': 'replace'})) as f:
        return f.read()


def boot(work, image, archive, devices, traces, on_console=None, machine=PC,
         timeout_s=BOOT_TIMEOUT_S):
    """Boots the guest on machine with the console on its console device
    and devices (qemu arguments) beside it, tracing the events traces
    names; the guest must power off within timeout_s. on_console, if
    given, is called with each new console line and the monitor while the
    guest runs. Returns (console text, trace text)."""
    console = os.path.join(work, 'console.log')
    trace = os.path.join(work, 'trace.log')
    monitor_path = os.path.join(work, 'qmp.sock')
    for path in (console, trace, monitor_path):
        if os.path.exists(path):
            os.remove(path)
    command = [machine.qemu, *machine.arguments, '-accel', 'tcg', '-nodefaults',
               '-no-user-config', '-display', 'none', '-no-reboot',
               '-kernel', image, '-initrd', archive,
               '-append', f'console={machine.kernel_console} quiet panic=-1',
               '-chardev', f'file,id=console,path={console}', *machine.console,
               '-qmp', f'unix:{monitor_path},server=on,wait=off',
               '-D', trace] + devices
    for event in traces:
        command += ['-trace', event]
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    monitor = Monitor(monitor_path)
    seen = 0
    deadline = time.monotonic() + timeout_s
    try:
        while process.poll() is None:
            if time.monotonic() > deadline:
                process.kill()
                raise VmError(f'the guest did not power off within {timeout_s} s')
            time.sleep(POLL_S)
            if on_console is None:
                continue
            lines = _read(console).split('\n')
            for line in lines[seen:len(lines) - 1]:
                on_console(line.strip(), monitor)
            seen = max(seen, len(lines) - 1)
    finally:
        monitor.close()
        if process.poll() is None:
            process.kill()
        process.wait()
    if process.returncode != 0:
        raise VmError(f'{machine.qemu} failed ({process.returncode}):\n'
                      f'{process.stderr.read().strip()}')
    return _read(console), _read(trace)
