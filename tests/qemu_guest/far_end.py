"""The far end of a port whose line leaves the emulator (the chardev of
the 16550, the PL011 or the emulated FT232): a connection to the
emulator's unix socket, which keeps every byte the port sent and answers
each request for a reply with the reply's bytes (read_cases.py). The emulated chips cannot send a
byte with a parity or framing error: a request for one is noted as a
problem. With breaks, the socket speaks telnet, whose BREAK command the
emulator hands its UART as a break; the options it offers on connecting
are no bytes of the port's."""

import os
import socket
import threading
import time

import read_cases

IAC, BREAK = 0xFF, 0xF3
OPTION_SIZE = 3    # IAC, WILL or DO, the option
CONNECT_TIMEOUT_S = 30
# The emulator acts on a BREAK as it reads it, before the bytes read with
# it reach the UART: a break goes alone, after the bytes before it are in.
BREAK_PAUSE_S = 0.1


def _pieces(reply, breaks):
    """The sends that carry reply: runs of bytes (0xFF doubled when
    speaking telnet), and each break alone."""
    pieces, run = [], bytearray()
    for byte in reply:
        if byte.error == 'B' and breaks:
            pieces += [bytes(run), bytes([IAC, BREAK])]
            run = bytearray()
        else:
            run += bytes([byte.value] * (2 if breaks and byte.value == IAC else 1))
    return [piece for piece in pieces + [bytes(run)] if piece]


class FarEnd:
    def __init__(self, work, breaks=False):
        self.path = os.path.join(work, 'far.sock')
        if os.path.exists(self.path):
            os.remove(self.path)
        self.breaks = breaks
        self.received = bytearray()
        self.problems = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def chardev(self, name):
        """The chardev option with which the emulator listens; it goes on
        without waiting for the far end, which connects at once."""
        return (f'socket,id={name},path={self.path},server=on,wait=off'
                + (',telnet=on' if self.breaks else ''))

    def _connect(self):
        deadline = time.monotonic() + CONNECT_TIMEOUT_S
        while True:
            connection = socket.socket(socket.AF_UNIX)
            try:
                connection.connect(self.path)
                return connection
            except OSError:
                connection.close()
                if time.monotonic() > deadline:
                    self.problems.append(f'the emulator did not listen on {self.path}')
                    return None
                time.sleep(0.02)

    def _serve(self):
        connection = self._connect()
        if connection is None:
            return
        scanner = read_cases.RequestScanner()
        options = self.breaks
        with connection:
            while True:
                data = connection.recv(4096)
                if not data:
                    return
                while options and data[:1] == bytes([IAC]):
                    data = data[OPTION_SIZE:]
                options = options and not data
                self.received += data
                for items in scanner.take(data):
                    reply = read_cases.parse_items(items)
                    sendable = ('', 'B') if self.breaks else ('',)
                    if any(byte.error not in sendable for byte in reply):
                        self.problems.append(f'asked for {items!r}: this far end cannot send it')
                    pieces = _pieces(reply, self.breaks)
                    for piece in pieces:
                        connection.sendall(piece)
                        if len(pieces) > 1:
                            time.sleep(BREAK_PAUSE_S)

    def close(self):
        """Waits for the emulator's end of the connection; the bytes the port
        sent."""
        self.thread.join(timeout=10)
        return bytes(self.received)
