"""The far end of the panel's COM1: a pseudo-terminal pair in this
process, or tools/virtual_line. Either collects what arrives."""
import os
import re
import select
import subprocess
import tty

from .waits import POLL, TIMEOUT, HarnessError, wait_until


def hex_and_text(data):
    """Hex and text, as tools/virtual_line prints a chunk."""
    if not data:
        return "(nothing)"
    text = "".join(chr(b) if 0x20 <= b < 0x7f else "." for b in data)
    return f"{data.hex(' ')}  {text}"


class FarEnd:
    """received: every byte that arrived since the line was made."""

    received = b""

    def _collect(self, timeout):
        """Takes in what arrives within timeout; True if something did."""
        raise NotImplementedError

    def wait_for_total(self, total):
        """Waits until total bytes have arrived, then takes in whatever
        else is already there, so that extra bytes show up in the result;
        returns received."""
        def arrived():
            self._collect(POLL)
            return len(self.received) >= total
        wait_until(arrived, f"{total} bytes on the line (have {self.received!r})")
        while self._collect(0):
            pass
        return self.received


class PtyLine(FarEnd):
    """A pty pair; COM1 goes to path, the slave. The slave is raw and held
    open so that the panel's close and reopen never hang up the line."""

    def __init__(self):
        self.master, self._slave = os.openpty()
        tty.setraw(self._slave)
        self.path = os.ttyname(self._slave)

    def _collect(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            self.received += os.read(self.master, 4096)
        return bool(ready)

    def close(self):
        os.close(self._slave)
        os.close(self.master)


class VirtualLine(FarEnd):
    """tools/virtual_line, read back through the hex lines it prints."""

    HEX_LINE = re.compile(r"^((?:[0-9a-f]{2} ?)+)  ")

    def __init__(self, program, directory, echo=False):
        """directory: where it writes its slave's path. echo: its lines go
        to this process's standard output, for a person to read; nothing
        is collected then."""
        path_file = os.path.join(directory, "virtual_line.path")
        if os.path.exists(path_file):
            os.remove(path_file)
        self.process = subprocess.Popen([program, "--path-file", path_file],
                                        stdout=None if echo else subprocess.PIPE)
        self._pending = b""
        try:
            self.path = wait_until(lambda: self._read_path(path_file),
                                   "virtual_line to give its slave path")
        except BaseException:
            self.close()
            raise

    def _read_path(self, path_file):
        if self.process.poll() is not None:
            raise HarnessError(f"virtual_line ended with {self.process.returncode}")
        if not os.path.exists(path_file):
            return None
        with open(path_file) as text:
            return text.read().strip()

    def _collect(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if ready:
            self._pending += os.read(self.process.stdout.fileno(), 4096)
        *lines, self._pending = self._pending.split(b"\n")
        for line in lines:
            match = self.HEX_LINE.match(line.decode())
            if not match:
                raise HarnessError(f"virtual_line printed '{line.decode()}'")
            self.received += bytes.fromhex(match.group(1))
        return bool(ready)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=TIMEOUT)
        if self.process.stdout is not None:
            self.process.stdout.close()
