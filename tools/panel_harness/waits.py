"""Bounded waits: every wait of the harness polls with one bound and fails
with a message that names what it waited for."""
import time

# Generous for sanitizer builds and Wine on a busy machine.
TIMEOUT = 30.0
POLL = 0.02


class HarnessError(AssertionError):
    """Something the panel, the line or a tool did not do in time or at
    all. An AssertionError, so that a unittest counts it as a failure."""


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls condition until it returns something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


def wait_for_value(read, expected, describe=repr, timeout=TIMEOUT):
    """Polls read() until it returns expected; the failure names the last value."""
    seen = [None]

    def matches():
        seen[0] = read()
        return seen[0] == expected
    try:
        wait_until(matches, describe(expected), timeout)
    except HarnessError:
        raise HarnessError(f"got {describe(seen[0])} where {describe(expected)} was awaited"
                           f" for {timeout:.0f} s") from None
