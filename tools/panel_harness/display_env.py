"""Which displays a panel may open: whether the user's X display and
Wayland socket answer, and an environment that names one display only."""
import os
import socket
import struct

# Variables through which GTK finds a display; a panel meant for one
# display gets none of the others.
DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")
X_TCP_PORT = 6000
# An X connection setup with no authorisation: little-endian, protocol 11.0.
X_SETUP = struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0)
ANSWER_TIMEOUT = 2.0


def only_display(**display):
    """This process's environment with display's variables in place of any
    display variables it had, e.g. only_display(DISPLAY=":5",
    GDK_BACKEND="x11")."""
    env = {name: value for name, value in os.environ.items() if name not in DISPLAY_VARIABLES}
    env.update(display)
    return env


def _x_addresses(name):
    """Where the X server of display name listens, in the order Xlib tries."""
    host, _, rest = name.rpartition(":")
    number = rest.split(".")[0]
    if not number.isdigit():
        return []
    if host in ("", "unix"):
        path = f"/tmp/.X11-unix/X{number}"
        return [(socket.AF_UNIX, "\0" + path), (socket.AF_UNIX, path)]
    return [(socket.AF_INET, (host, X_TCP_PORT + int(number)))]


def x_display_answers(name):
    """True when an X server answers on display name. Refusing us for
    lack of authorisation is an answer too: the server is there."""
    for family, address in _x_addresses(name or ""):
        try:
            with socket.socket(family, socket.SOCK_STREAM) as connection:
                connection.settimeout(ANSWER_TIMEOUT)
                connection.connect(address)
                connection.sendall(X_SETUP)
                if connection.recv(1) in (b"\0", b"\1", b"\2"):
                    return True
        except OSError:
            continue
    return False


def wayland_socket(env):
    """The socket path WAYLAND_DISPLAY names in env, or None."""
    name = env.get("WAYLAND_DISPLAY", "")
    if not name:
        return None
    if os.path.isabs(name):
        return name
    runtime_dir = env.get("XDG_RUNTIME_DIR", "")
    return os.path.join(runtime_dir, name) if runtime_dir else None


def wayland_display_answers(env):
    """True when the socket WAYLAND_DISPLAY names accepts a connection."""
    path = wayland_socket(env)
    if path is None:
        return False
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(ANSWER_TIMEOUT)
            connection.connect(path)
        return True
    except OSError:
        return False


def live_displays():
    """The user's displays that answer, of "x11" and "wayland"."""
    live = []
    if x_display_answers(os.environ.get("DISPLAY", "")):
        live.append("x11")
    if wayland_display_answers(os.environ):
        live.append("wayland")
    return live
