"""The run command's headless walkthrough, the same for both builds:
click the five buttons where the template puts them, print each status
and what reached the far end, save a screenshot, quit."""
from .far_end import hex_and_text
from .template import CONTROL_IDS as IDS
from .waits import HarnessError, wait_until

# (control id, caption, bytes it sends once the port is open)
STEPS = [(IDS.IDC_START, "通信開始", b""), (IDS.IDC_SEND_A, "A", b"A"),
         (IDS.IDC_SEND_ABC, "abc", b"abc"), (IDS.IDC_SEND_12345, "12345", b"12345"),
         (IDS.IDC_STOP, "通信終了", b"")]
# How long a click may take to show in the status box or on the line.
STEP_TIMEOUT = 10.0


def status_after_click(panel, previous):
    """The status box once it differs from previous: every command rewrites
    it, and no two steps of the walkthrough leave the same text."""
    seen = [previous]

    def changed():
        seen[0] = panel.status()
        return seen[0] != previous
    try:
        wait_until(changed, "a new status", STEP_TIMEOUT)
    except HarnessError:
        return f"(no new status within {STEP_TIMEOUT:.0f} s; last read: {seen[0]!r})"
    return seen[0]


def walk_through(panel, line, com1, screenshot):
    """line: the far end to report from, or None for a device. Returns
    the panel's exit code."""
    print(f"COM1 -> {com1}; panel started on a private display {panel.display.name}", flush=True)
    # Every command leaves a text: an empty box read before the first
    # click took effect is no status yet.
    status = ""
    for control_id, caption, payload in STEPS:
        before = len(line.received) if line else 0
        panel.click(control_id)
        status = status_after_click(panel, status)
        print(f"[{caption}] status: {status}", flush=True)
        if line is not None:
            try:
                line.wait_for_total(before + len(payload))
            except HarnessError:
                pass  # shown below: what did arrive
            print(f"    far end received: {hex_and_text(line.received[before:])}", flush=True)
        if control_id == IDS.IDC_START:
            panel.screenshot(screenshot)
    panel.click(IDS.IDCANCEL)
    code = panel.exit_code()
    print(f"[終了] panel exited with code {code}")
    output = panel.output()
    if output:
        print(f"The panel printed:\n{output}")
    print(f"Screenshot after 通信開始: {screenshot}")
    return code
