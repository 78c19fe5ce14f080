"""The far end of a port whose line leaves the emulator (the 16550's and
the emulated FT232's chardev): a unix socket the emulator connects to,
which keeps every byte the port sent and answers each request for a reply
with the reply's bytes (read_cases.py). The emulated chips cannot send a
byte with a line error: a request for one is noted as a problem."""

import os
import socket
import threading

import read_cases


class FarEnd:
    def __init__(self, work):
        self.path = os.path.join(work, 'far.sock')
        if os.path.exists(self.path):
            os.remove(self.path)
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.path)
        self.listener.listen(1)
        self.received = bytearray()
        self.problems = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def chardev(self, name):
        """The chardev option with which the emulator connects."""
        return f'socket,id={name},path={self.path}'

    def _serve(self):
        connection, _ = self.listener.accept()
        scanner = read_cases.RequestScanner()
        with connection:
            while True:
                data = connection.recv(4096)
                if not data:
                    return
                self.received += data
                for items in scanner.take(data):
                    reply = read_cases.parse_items(items)
                    if any(byte.error for byte in reply):
                        self.problems.append(f'asked for {items!r}: this chip cannot send a byte '
                                             'with a line error')
                    connection.sendall(bytes(byte.value for byte in reply))

    def close(self):
        """Waits for the emulator's end of the connection; the bytes the port
        sent."""
        self.thread.join(timeout=10)
        self.listener.close()
        return bytes(self.received)
