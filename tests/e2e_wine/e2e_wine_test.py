#!/usr/bin/env python3
"""End-to-end cases of the Windows panel under Wine, one per ctest test.

  e2e_wine_test.py --list
  e2e_wine_test.py --work DIR --build-i686 DIR --build-x86_64 DIR --create-prefix
  e2e_wine_test.py --work DIR --build-i686 DIR --build-x86_64 DIR
                   --template RES [--virtual-line PROGRAM] --case NAME
"""

import argparse
import contextlib
import os
import sys
import threading
import time

from panel_harness.far_end import PtyLine, VirtualLine
from panel_harness.template import CONTROL_IDS as IDS
from panel_harness.template import PanelTemplate
from panel_harness.waits import HarnessError, wait_for_value
from panel_harness.wine import WineConsole, WinePanel, WinePrefix, choose_build, cp932

QUIT, STATUS = IDS.IDCANCEL, IDS.IDC_STATUS
SEND_A, SEND_ABC, SEND_12345 = IDS.IDC_SEND_A, IDS.IDC_SEND_ABC, IDS.IDC_SEND_12345
START, STOP = IDS.IDC_START, IDS.IDC_STOP
EN_CHANGE = 0x0300

# What each port command shows, with its return value; the panel shows it
# in code page 932, so the expected bytes are made from these by encoding.
STATUS_TEXTS = {
    SEND_A: "Aを送信 [関数の戻り値={}]",
    SEND_ABC: "abcを送信 [関数の戻り値={}]",
    SEND_12345: "12345を送信 [関数の戻り値={}]",
    START: "RS-232Cによる通信開始 [関数の戻り値={}]",
    STOP: "通信終了 [関数の戻り値={}]",
}

SCREENSHOT_NAME = "panel-after-open.png"


def expected_status(command, value):
    return cp932(STATUS_TEXTS[command].format(value))


def status_text(status):
    return f"{status.hex()} ({status.decode('cp932', 'replace')})"


def wait_for_status(panel, expected, step):
    """Bounded: a real pointer click reaches the panel some time after xdotool
    returns; a driver click is synchronous and matches at once."""
    try:
        wait_for_value(panel.status_bytes, expected, lambda status: f"status {status_text(status)}")
    except HarnessError as error:
        raise HarnessError(f"{step}: {error}") from None


def check_status(panel, expected, step):
    status = panel.status_bytes()
    if status != expected:
        raise HarnessError(f"{step}: status {status_text(status)}, "
                           f"expected {status_text(expected)}")


def check_line(line, expected, step):
    received = line.wait_for_total(len(expected))
    if received != expected:
        raise HarnessError(f"{step}: line carried {received!r}, expected {expected!r}")


def run_steps(panel, line, steps, click, after_step=lambda command: None):
    """steps: (command id, return value, bytes it sends). The line is checked
    as a whole after each step, so a byte that should not have gone out
    shows up at the next check at the latest."""
    sent = b""
    for command, value, data in steps:
        step = STATUS_TEXTS[command].format(value)
        click(command)
        sent += data
        wait_for_status(panel, expected_status(command, value), step)
        check_line(line, sent, step)
        print(f"ok  {step}  line={sent!r}")
        after_step(command)


def wait_for_foreground(driver, who):
    wait_for_value(lambda: driver.ask("foreground"), who,
                   lambda window: f"foreground window '{window}'")


def check_quit(panel, action):
    wait_for_foreground(panel.driver, "panel")
    action()
    exit_code = panel.exit_code()
    if exit_code != 0:
        raise HarnessError(f"panel ended with exit code {exit_code}, expected 0")
    wait_for_foreground(panel.driver, "own")
    print("ok  panel ended with exit code 0, driver window back in the foreground")


# ---- cases ----

COMMAND_TABLE_STEPS = [
    (SEND_A, 0, b""),            # not open yet: nothing goes out
    (START, 0, b""),
    (START, 2, b""),             # already open
    (SEND_A, 1, b"A"),
    (SEND_ABC, 3, b"abc"),
    (SEND_12345, 5, b"12345"),
    (STOP, 0, b""),
    (STOP, 1, b""),              # not open any more
    (SEND_ABC, 0, b""),
    (START, 0, b""),             # the same line opens again after a close
    (SEND_12345, 5, b"12345"),
]


def case_command_table(context):
    with context.pty_panel() as (panel, line):
        run_steps(panel, line, COMMAND_TABLE_STEPS, panel.send_click)


CLOSED_PORT_STEPS = [(START, 3), (SEND_ABC, 0), (STOP, 1), (START, 3)]


def check_port_stays_closed(panel, device):
    for command, value in CLOSED_PORT_STEPS:
        panel.send_click(command)
        check_status(panel, expected_status(command, value), f"COM1 -> {device}")
    print(f"ok  COM1 -> {device}: open gives 3, the port stays closed")


def case_open_unopenable_port(context):
    """COM1 names something that exists but is no device (a directory)."""
    device = os.path.join(context.work, "not-a-device")
    os.makedirs(device, exist_ok=True)
    with context.panel(device) as panel:
        check_port_stays_closed(panel, device)


def remove_com1(driver):
    """Wine makes the name just after the link that the panel's start waits for,
    so a first try may come too early."""
    def remove():
        try:
            return driver.ask("remove-dos-device COM1")
        except HarnessError as error:
            return str(error)
    wait_for_value(remove, "", lambda reply: reply or "ok")


def case_open_missing_port(context):
    """No COM1 at all. Wine makes a COM1 device even for a path that does
    not exist (opening it succeeds, writes take nothing), so its DOS name is
    taken away once the server has made it."""
    device = os.path.join(context.work, "no-such-device")
    with context.panel(device) as panel:
        remove_com1(panel.driver)
        check_port_stays_closed(panel, f"{device}, name removed")


def case_typed_text_stays(context):
    typed = "手で入力した文字 xyz"
    with context.pty_panel() as (panel, _):
        panel.send_click(SEND_A)
        check_status(panel, expected_status(SEND_A, 0), "before typing")
        panel.driver.ask(f"type {typed}")
        check_status(panel, cp932(typed), "after typing")
        # The status box's own notification is no command of the panel.
        panel.driver.ask(f"notify {STATUS} {EN_CHANGE}")
        check_status(panel, cp932(typed), "after EN_CHANGE from the status box")
        panel.send_click(SEND_ABC)
        check_status(panel, expected_status(SEND_ABC, 0), "next command")
        print("ok  typed text stayed until the next command replaced it")


QUIT_ACTIONS = {
    "quit_button": lambda panel: panel.send_click(QUIT),
    "quit_menu": lambda panel: panel.driver.ask("menu-key x"),
    "quit_close_request": lambda panel: panel.driver.ask("close"),
}


def quit_case(action):
    def case(context):
        with context.pty_panel() as (panel, _):
            check_quit(panel, lambda: action(panel))
    return case


def case_mouse_full_path(context):
    """Real pointer clicks through X, with tools/virtual_line at the far end."""
    line = VirtualLine(context.virtual_line, context.work)
    try:
        with context.panel(line.path) as panel:
            check_client_inside(panel.client_rect(), panel.display.geometry(panel.window))
            screenshot = os.path.join(context.work, SCREENSHOT_NAME)

            def after_step(command):
                if command == START:
                    print(f"screenshot after 通信開始: {panel.screenshot(screenshot)}")

            steps = [(START, 0, b""), (SEND_A, 1, b"A"), (SEND_ABC, 3, b"abc"),
                     (SEND_12345, 5, b"12345"), (STOP, 0, b"")]
            run_steps(panel, line, steps, panel.click, after_step)
            check_quit(panel, lambda: panel.click(QUIT))
    finally:
        line.close()


def case_keyboard_typing(context):
    """Real key presses into the status box, through X and the message loop."""
    with context.pty_panel() as (panel, _):
        panel.click(STATUS)
        panel.display.type_text("xyz")
        wait_for_status(panel, b"xyz", "keys typed into the status box")
        print("ok  keys typed into the status box show up there")


# ---- ComRead through Wine's serial stack ----

READ_LENGTH = 10
PIECES = {"waiting": [(-1, b"wait")], "pieces": [(200, b"abc"), (500, b"def"), (2000, b"ghij")], "never": []}
# Where the platform's read would wait for ever, the far end sends the rest
# then, and the read must still be waiting.
LATE_MS = 1500

# rule, (interval, multiplier, constant), arrivals, late bytes, count, returns at ms;
# 10 bytes asked each time. The platform's documented rules, as the
# termios layer's pty tests have them (tests/integration/port_read_test.cpp).
MAXDWORD = 0xFFFFFFFF
READ_RULES = [
    ("total", (0, 10, 900), "waiting", b"", 4, 1000),
    ("total", (0, 10, 900), "pieces", b"", 6, 1000),
    ("total", (0, 10, 900), "never", b"", 0, 1000),
    ("interval", (800, 0, 0), "waiting", b"", 4, 800),
    ("interval", (800, 0, 0), "pieces", b"", 6, 1300),
    ("interval", (800, 0, 0), "never", b"x", 1, LATE_MS + 800),
    ("none", (0, 0, 0), "waiting", b"latest", 10, LATE_MS),
    ("none", (0, 0, 0), "pieces", b"", 10, 2000),
    ("none", (0, 0, 0), "never", b"0123456789", 10, LATE_MS),
    ("at_once", (MAXDWORD, 0, 0), "waiting", b"", 4, 0),
    ("at_once", (MAXDWORD, 0, 0), "pieces", b"", 0, 0),
    ("at_once", (MAXDWORD, 0, 0), "never", b"", 0, 0),
    ("first_bytes", (MAXDWORD, MAXDWORD, 800), "waiting", b"", 4, 0),
    ("first_bytes", (MAXDWORD, MAXDWORD, 800), "pieces", b"", 3, 200),
    ("first_bytes", (MAXDWORD, MAXDWORD, 800), "never", b"", 0, 800),
    ("library_default", (1000, 0, 1000), "pieces", b"", 6, 1000),
]
# Cases where Wine does not follow the platform's documented rule:
# {case: (rule, how Wine departs)}. They still run and print what Wine did
# against what the platform gives; a case Wine gets right must not be
# listed.
FIRST_BYTES = ("the first-bytes rule (MAXDWORD, MAXDWORD, constant)",
               "it waits out the constant as a total timeout, with bytes there or come")
WINE_DEPARTS = {"first_bytes_waiting": FIRST_BYTES, "first_bytes_pieces": FIRST_BYTES}
# A read returns no earlier than its time (less the tick of the probe's
# clock), and this much later at most.
EARLY_MS, LATE_MS_ALLOWED = 20, 600


class ReadProbe(WineConsole):
    """tests/e2e_wine/read_probe under Wine on COM1."""

    def __init__(self, prefix, probe_exe):
        super().__init__(prefix, [probe_exe, "1"])
        self.expect("open 0")

    def expect(self, wanted):
        got = self.read_line()
        if got != wanted:
            raise HarnessError(f"read probe said '{got}', expected '{wanted}'")

    def read(self, timeouts, length):
        """Starts a read; returns once the probe is reading."""
        self.send("read %d %d %d %d" % (*timeouts, length))
        self.expect("reading")

    def result(self):
        """(count, ms it took, bytes) of the read started."""
        count, elapsed, data = (self.read_line().split(" ") + [""])[:3]
        return int(count), int(elapsed), bytes.fromhex(data)

    def drain(self):
        """Reads what is left on the line until nothing is."""
        time.sleep(0.1)
        while True:
            self.read((MAXDWORD, 0, 0), 64)
            if self.result()[0] == 0:
                return


def play_far_end(line, pieces, late, start):
    """Sends the timed pieces, then the late bytes, from start on."""
    for at_ms, data in pieces + ([(LATE_MS, late)] if late else []):
        if at_ms >= 0:
            time.sleep(max(0.0, start + at_ms / 1000 - time.monotonic()))
            os.write(line.master, data)


def read_case(probe, line, timeouts, arrivals, late, count, at_ms):
    """One read; '' when it went as the platform's rules say, else how
    it went."""
    pieces = PIECES[arrivals]
    for at, data in pieces:
        if at < 0:
            os.write(line.master, data)
    time.sleep(0.1)
    probe.read(timeouts, READ_LENGTH)
    far_end = threading.Thread(target=play_far_end, args=(line, pieces, late, time.monotonic()))
    far_end.start()
    try:
        got_count, elapsed, data = probe.result()
    finally:
        far_end.join()
    sent = b"".join(data for _, data in pieces) + late
    if got_count == count and at_ms - EARLY_MS <= elapsed < at_ms + LATE_MS_ALLOWED and data == sent[:count]:
        return ""
    return f"{got_count} bytes after {elapsed} ms, the platform gives {count} after {at_ms} ms"


def case_read_rules(context):
    """ComRead of the Windows build, through Wine's ReadFile and serial
    stack on a pty, under each read timeout rule."""
    probe_exe = os.path.join(os.path.dirname(context.prefix.build.driver_exe), "read_probe.exe")
    failures = []
    with contextlib.closing(PtyLine()) as line:
        context.prefix.wire_com1(line.path)
        probe = ReadProbe(context.prefix, probe_exe)
        try:
            for rule, timeouts, arrivals, late, count, at_ms in READ_RULES:
                name = f"{rule}_{arrivals}"
                how = read_case(probe, line, timeouts, arrivals, late, count, at_ms)
                # What a read left (the pieces after it ended) must not
                # reach the next one.
                probe.drain()
                if name in WINE_DEPARTS:
                    departed_rule, departure = WINE_DEPARTS[name]
                    if not how:
                        failures.append(f"{name}: Wine now follows {departed_rule}; drop it from WINE_DEPARTS")
                    else:
                        print(f"Wine departs from {departed_rule} ({departure}): {name}: {how}")
                elif how:
                    failures.append(f"{name}: {how}")
                else:
                    print(f"ok  {name}: {count} bytes after about {at_ms} ms")
        finally:
            probe.close()
            context.prefix.stop_server()
    if failures:
        raise HarnessError("; ".join(failures))


def check_client_inside(client, geometry):
    """The client area Win32 reports must lie in the X window on screen and
    span its full width (no window manager frame around it here)."""
    left, top, right, bottom = client
    x_left, x_top, width, height = geometry
    x_right, x_bottom = x_left + width, x_top + height
    if not (x_left == left and x_right == right and x_top <= top and bottom <= x_bottom):
        raise HarnessError(f"client area {client} does not fit X window {geometry}")


CASES = {
    "command_table": case_command_table,
    "open_unopenable_port": case_open_unopenable_port,
    "open_missing_port": case_open_missing_port,
    "typed_text_stays": case_typed_text_stays,
    **{name: quit_case(action) for name, action in QUIT_ACTIONS.items()},
    "mouse_full_path": case_mouse_full_path,
    "keyboard_typing": case_keyboard_typing,
    "read_rules": case_read_rules,
}


class Context:
    def __init__(self, arguments):
        self.work = os.path.abspath(arguments.work)
        self.virtual_line = arguments.virtual_line
        self.template = PanelTemplate.load(arguments.template) if arguments.template else None
        build = choose_build({"i686": arguments.build_i686, "x86_64": arguments.build_x86_64})
        print(f"using the {build.describe()}")
        self.prefix = WinePrefix(build, os.path.join(self.work, f"prefix-{build.arch}"))

    def panel(self, com1_device):
        return contextlib.closing(WinePanel(self.prefix, self.template, com1_device))

    @contextlib.contextmanager
    def pty_panel(self):
        with contextlib.closing(PtyLine()) as line, self.panel(line.path) as panel:
            yield panel, line


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("--work", help="directory for the prefix and the screenshot")
    parser.add_argument("--build-i686", help="build dir of the i686 Windows build")
    parser.add_argument("--build-x86_64", help="build dir of the x86_64 Windows build")
    parser.add_argument("--template", help="the compiled template testpanel.res")
    parser.add_argument("--virtual-line", help="tools/virtual_line program")
    parser.add_argument("--create-prefix", action="store_true", help="make a fresh prefix")
    parser.add_argument("--case", choices=sorted(CASES))
    arguments = parser.parse_args()
    if arguments.list:
        print(";".join(CASES))
        return 0
    if not arguments.work or not (arguments.create_prefix or arguments.case):
        parser.error("--work and one of --create-prefix, --case are needed")
    if arguments.case and not arguments.template:
        parser.error("--case needs --template")
    os.makedirs(arguments.work, exist_ok=True)
    try:
        context = Context(arguments)
        if arguments.create_prefix:
            context.prefix.create()
            print(f"prefix ready: {context.prefix.directory}")
        else:
            if not context.prefix.exists():
                raise HarnessError(f"no prefix at {context.prefix.directory}; run --create-prefix")
            CASES[arguments.case](context)
    except HarnessError as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
