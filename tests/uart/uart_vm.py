"""A tiny Linux guest under qemu-system-x86_64 (TCG, no KVM): Debian's
cloud kernel, fetched as a package and unpacked, never installed; an
initramfs with busybox and the guest program; two 16550A UARTs, the
first for the console, the second the port under test with a file as its
far end."""

import glob
import os
import shutil
import subprocess

KERNEL_META_PACKAGE = 'linux-image-cloud-amd64'
BUSYBOX = '/bin/busybox'
QEMU = 'qemu-system-x86_64'
BOOT_TIMEOUT_S = 300


class VmError(Exception):
    """The guest could not be run; the message says what is missing or
    what went wrong."""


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
SERIAL_COM1=/dev/ttyS1 /uart_guest /steps > /tmp/out 2>&1
echo "guest exit $?" >> /tmp/out
echo '--- guest output ---'
cat /tmp/out
echo '--- end ---'
poweroff -f
"""


def _run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, text=True, **kwargs)


def _is_static(path):
    """True when the program names no dynamic loader."""
    with open(path, 'rb') as elf:
        return b'/lib64/ld-linux' not in elf.read(1 << 16)


def check_tools():
    missing = []
    if shutil.which(QEMU) is None:
        missing.append(f'{QEMU} (Debian package qemu-system-x86, installed with '
                       '--no-install-recommends)')
    if not os.path.exists(BUSYBOX) or not _is_static(BUSYBOX):
        missing.append(f'a statically linked {BUSYBOX} (Debian package busybox-static)')
    if shutil.which('cpio') is None:
        missing.append('cpio (Debian package cpio)')
    for tool in ('apt-get', 'apt-cache', 'dpkg-deb'):
        if shutil.which(tool) is None:
            missing.append(f'{tool} (the kernel comes as a Debian package)')
    if missing:
        raise VmError('missing: ' + '; '.join(missing))


def _kernel_package():
    """The versioned package the cloud kernel's meta package depends on."""
    result = _run(['apt-cache', 'depends', KERNEL_META_PACKAGE])
    for line in result.stdout.splitlines():
        line = line.strip()
        if line.startswith('Depends:') and line.split()[1].startswith('linux-image-'):
            return line.split()[1]
    return None


def kernel(cache):
    """Path of the cloud kernel's image under cache, downloading its
    package and keeping only the image when it is not there yet. Returns
    (path, downloaded)."""
    package = _kernel_package()
    if package is None:
        cached = sorted(glob.glob(os.path.join(cache, '*', 'vmlinuz')))
        if cached:
            return cached[-1], False
        raise VmError(f'cannot resolve {KERNEL_META_PACKAGE}: run apt-get update, '
                      'or check that the Debian archive is in the apt sources')
    image = os.path.join(cache, package, 'vmlinuz')
    if os.path.exists(image):
        return image, False
    os.makedirs(cache, exist_ok=True)
    unpacked = os.path.join(cache, 'unpacked')
    shutil.rmtree(unpacked, ignore_errors=True)
    for old in glob.glob(os.path.join(cache, '*.deb')):
        os.remove(old)
    result = _run(['apt-get', 'download', package], cwd=cache)
    debs = glob.glob(os.path.join(cache, f'{package}_*.deb'))
    if result.returncode != 0 or not debs:
        raise VmError(f'apt-get download {package} failed:\n{result.stderr.strip()}')
    result = _run(['dpkg-deb', '-x', debs[0], unpacked])
    if result.returncode != 0:
        raise VmError(f'dpkg-deb -x {debs[0]} failed:\n{result.stderr.strip()}')
    images = glob.glob(os.path.join(unpacked, 'boot', 'vmlinuz-*'))
    if not images:
        raise VmError(f'{package} holds no boot/vmlinuz-*')
    os.makedirs(os.path.dirname(image), exist_ok=True)
    os.rename(images[0], image)
    shutil.rmtree(unpacked)
    os.remove(debs[0])
    return image, True


def initramfs(work, guest, steps):
    """A newc cpio archive with busybox, the guest program and its steps."""
    root = os.path.join(work, 'root')
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, 'bin'))
    shutil.copy(BUSYBOX, os.path.join(root, 'bin', 'busybox'))
    shutil.copy(guest, os.path.join(root, 'uart_guest'))
    with open(os.path.join(root, 'steps'), 'w') as out:
        out.write(steps)
    with open(os.path.join(root, 'init'), 'w') as out:
        out.write(INIT)
    os.chmod(os.path.join(root, 'init'), 0o755)
    names = sorted(os.path.relpath(os.path.join(d, f), root)
                   for d, dirs, files in os.walk(root) for f in dirs + files)
    archive = os.path.join(work, 'initramfs.cpio')
    with open(archive, 'wb') as out:
        result = subprocess.run(['cpio', '--quiet', '-o', '-H', 'newc'], cwd=root,
                                input='\n'.join(names).encode(), stdout=out,
                                stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise VmError(f'cpio failed: {result.stderr.decode().strip()}')
    return archive


def boot(work, image, archive):
    """Boots the guest; returns (console text, trace text, far end bytes)."""
    console = os.path.join(work, 'console.log')
    trace = os.path.join(work, 'trace.log')
    far = os.path.join(work, 'far_end.bin')
    for path in (console, trace, far):
        if os.path.exists(path):
            os.remove(path)
    command = [QEMU, '-machine', 'pc', '-accel', 'tcg', '-m', '256', '-nodefaults',
               '-no-user-config', '-display', 'none', '-no-reboot',
               '-kernel', image, '-initrd', archive,
               '-append', 'console=ttyS0 quiet panic=-1',
               '-chardev', f'file,id=console,path={console}', '-serial', 'chardev:console',
               '-chardev', f'file,id=far,path={far}', '-serial', 'chardev:far',
               '-trace', 'serial_write', '-trace', 'serial_update_parameters',
               '-D', trace]
    try:
        result = _run(command, timeout=BOOT_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise VmError(f'the guest did not power off within {BOOT_TIMEOUT_S} s')
    if result.returncode != 0:
        raise VmError(f'{QEMU} failed ({result.returncode}):\n{result.stderr.strip()}')

    def read(path, mode='r'):
        if not os.path.exists(path):
            return '' if mode == 'r' else b''
        with open(path, mode) as f:
            return f.read()
    return read(console), read(trace), read(far, 'rb')
