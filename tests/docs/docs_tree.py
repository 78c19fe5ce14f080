"""Where the documentation lives, and the library installed into a prefix
as a reader of the docs would have it."""
import os
import re
import subprocess

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ["NATIVE_BUILD"]
MANUAL_PAGES = os.path.join(SOURCE, "docs", "man")
HEADER = os.path.join(SOURCE, "serial", "com.h")


def declared_calls():
    """The calls serial/com.h declares."""
    with open(HEADER, encoding="utf-8") as text:
        return set(re.findall(r"(?m)^int (Com\w+)\(", text.read()))


def declarations():
    """Each call's declaration in the header, on one line: {call: text}."""
    with open(HEADER, encoding="utf-8") as text:
        found = re.findall(r"(?ms)^(int (Com\w+)\(.*?\);)", text.read())
    return {call: " ".join(declaration.split()) for declaration, call in found}


def install_library(prefix):
    """This build's library installed into prefix; the environment that
    finds it there, as the docs tell a reader with a prefix to set."""
    for component in ("serialcom_runtime", "serialcom_dev"):
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix, "--component", component],
                       capture_output=True, text=True, check=True, timeout=120)
    multiarch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                               text=True, check=True).stdout.strip()
    libdir = os.path.join(prefix, "lib", multiarch)
    return {"PKG_CONFIG_PATH": os.path.join(libdir, "pkgconfig"), "CMAKE_PREFIX_PATH": prefix,
            "LD_LIBRARY_PATH": libdir}
