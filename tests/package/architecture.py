"""The Debian architecture the packages under test are for: this machine's,
or the target of the cross build that made them (PACKAGE_ARCH: arm64,
armhf), whose programs run through that build's emulator
(PACKAGE_EMULATOR: qemu-user)."""
import os
import re
import shlex
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _query(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=60).stdout.strip()


HOST = _query("dpkg", "--print-architecture")
ARCH = os.environ.get("PACKAGE_ARCH") or HOST
NATIVE = ARCH == HOST
MULTIARCH = _query("dpkg-architecture", f"-a{ARCH}", "-qDEB_HOST_MULTIARCH")
GNU_TYPE = _query("dpkg-architecture", f"-a{ARCH}", "-qDEB_HOST_GNU_TYPE")
EMULATOR = os.environ.get("PACKAGE_EMULATOR", "").split()
# How a CMake project is configured for it: the tree's toolchain file,
# as its author would cross-build.
CMAKE_OPTIONS = [] if NATIVE else ["--toolchain", os.path.join(SOURCE, "cmake", "toolchains", f"{GNU_TYPE}.cmake")]


def tool(name):
    """The binutils or compiler program that builds for it (gcc,
    pkg-config, ...): the triplet-prefixed one, which Debian installs for
    the machine's own architecture too."""
    return f"{GNU_TYPE}-{name}"


def apt_installs(package):
    """A pattern of the line by which apt-get --simulate installs package
    for it: a foreign architecture's package is named with its own."""
    qualifier = "" if NATIVE else f":{ARCH}"
    return rf"(?m)^Inst {re.escape(package)}{re.escape(qualifier)} \("


def runnable(program, folder):
    """program as something to start: itself here, or for another
    architecture a script in folder that runs it through the emulator."""
    if NATIVE:
        return program
    script = os.path.join(folder, f"emulated-{os.path.basename(program)}")
    with open(script, "w", encoding="utf-8") as text:
        text.write(f'#!/bin/sh\nexec {shlex.join([*EMULATOR, program])} "$@"\n')
    os.chmod(script, 0o755)
    return script


def loaded_libraries(program, env):
    """What the dynamic loader loads for program in env, as ldd lists it:
    the program's own loader asked, through the emulator for another
    architecture."""
    headers = _query("readelf", "--program-headers", program)
    loader = re.search(r"program interpreter: ([^\]]+)\]", headers).group(1)
    return subprocess.run([*EMULATOR, loader, "--list", program], env=env, capture_output=True, text=True,
                          check=True, timeout=60).stdout
