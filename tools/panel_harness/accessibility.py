"""The native panel driven through the accessibility interface (AT-SPI),
the same way on an X display and on a Wayland compositor: each button or
menu item pressed by its name, the status box read as text.

AT-SPI runs on a D-Bus session bus. AccessibilityBus makes a private one
this process's own; the panels started after it share it, and AT-SPI's
bus launcher and registry start on it when the first panel asks."""
import os
import subprocess
import warnings

from .display_env import only_display
from .native import NativeProcess
from .waits import TIMEOUT, HarnessError, wait_until

TOOLS = ("dbus-daemon",)
BUS_VARIABLES = ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")


def _pyatspi():
    # Imported on first use: the library joins the session bus named in
    # the environment then, once for the process. GObject's importer warns
    # of its own age as it loads the bindings, and the bindings call
    # functions of the library that it has since deprecated.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ImportWarning)
        import pyatspi
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    return pyatspi


def private_bus():
    """A dbus-daemon of the session kind for this process alone: the
    process and its address."""
    read_end, write_end = os.pipe()
    # No display in its environment: AT-SPI's launcher would publish
    # its bus on that display, the user's, for every program there.
    process = subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", f"--print-address={write_end}"],
        pass_fds=[write_end], env=only_display(), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        address = pipe.readline().strip()
    if not address:
        process.wait(TIMEOUT)
        raise HarnessError(f"dbus-daemon ended with {process.returncode} before giving"
                           " its address")
    return process, address


class AccessibilityBus:
    """The private session bus, for AT-SPI and for a private desktop
    (desktops.py); stop() gives the process its own back."""

    def __init__(self):
        self.process, address = private_bus()
        self._saved = {name: os.environ.pop(name, None) for name in BUS_VARIABLES}
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def stop(self):
        # AT-SPI's launcher, its bus and registry end with the session bus.
        self.process.terminate()
        self.process.wait(TIMEOUT)
        for name, value in self._saved.items():
            os.environ.pop(name, None)
            if value is not None:
                os.environ[name] = value


def showing_window(caption, process_id=None):
    """The shown top-level window titled caption, of the program with
    process_id if given, or None."""
    pyatspi = _pyatspi()
    from gi.repository import GLib
    for application in pyatspi.Registry.getDesktop(0):
        try:
            if application is None or process_id not in (None, application.get_process_id()):
                continue
            for window in application:
                if (window.getRole() == pyatspi.ROLE_FRAME and window.name == caption and
                        window.getState().contains(pyatspi.STATE_SHOWING)):
                    return window
        except GLib.Error:
            continue  # a program that ended while the registry still lists it
    return None


def _find(window, roles, name, what):
    found = _pyatspi().findDescendant(
        window, lambda node: node.getRole() in roles and (name is None or node.name == name))
    if found is None:
        raise HarnessError(f"the panel has no {what}")
    return found


def button_names(window):
    """The names of the push buttons in window."""
    pyatspi = _pyatspi()
    return [button.name for button in
            pyatspi.findAllDescendants(window, lambda node: node.getRole() == pyatspi.ROLE_PUSH_BUTTON)]


def press(window, name):
    """Presses the button or menu item called name (its text without the
    mnemonic's &) in window."""
    pyatspi = _pyatspi()
    control = _find(window, (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_MENU_ITEM), name,
                    f"button or menu item {name!r}")
    if not control.queryAction().doAction(0):
        raise HarnessError(f"pressing {name!r} was refused")


def status(window):
    """The status box's text: the panel's only text field."""
    text_field = _find(window, (_pyatspi().ROLE_TEXT,), None, "status box")
    return text_field.queryText().getText(0, -1)


class AccessiblePanel(NativeProcess):
    """The program on display (a PrivateDisplay or a PrivateWayland), its
    window found in the accessibility tree by its process and caption."""

    def __init__(self, display, program, caption, com1):
        super().__init__(display, program, com1)
        try:
            self.window = wait_until(lambda: self._shown(caption),
                                     f"window {caption!r} among the accessible applications")
        except BaseException:
            self.close()
            raise

    def _shown(self, caption):
        self.check_running()
        return showing_window(caption, self.process.pid)

    def is_active(self):
        """Whether the window has the keyboard: the foreground."""
        return self.window.getState().contains(_pyatspi().STATE_ACTIVE)

    def button_names(self):
        return button_names(self.window)

    def press(self, name):
        press(self.window, name)

    def status(self):
        return status(self.window)
