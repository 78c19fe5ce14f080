"""What both builds' panels do for the harness, on a private display."""
import functools

from .waits import wait_for_value


class Panel:
    """One run of the panel. A build's class supplies window, client (a
    ClientArea), status(), exit_code(), output() and close()."""

    def __init__(self, display, template):
        self.display = display
        self.template = template

    @functools.cached_property
    def window(self):
        """The panel's X window, found by the template's caption."""
        return self.display.find_window(self.template.caption)

    def click_at(self, x, y):
        """A pointer click at (x, y) in the panel's window."""
        self.display.click_at(self.window, x, y)

    def click(self, control_id):
        """A pointer click at the centre of the control, where the
        template puts it."""
        self.click_at(*self.template.centre(control_id, self.client))

    def wait_status(self, expected):
        wait_for_value(self.status, expected, lambda status: f"status {status!r}")

    def screenshot(self, path):
        return self.display.screenshot(self.window, path)

    def output(self):
        """What the panel printed, where the harness sees it."""
        return ""
