"""A model of a Linux serial line: what a line whose driver has given
facts runs of a settings word, and what it leaves. Each chip's table
gives its driver's facts, worked out from the driver and the chip; the
model itself names no driver."""

from dataclasses import dataclass, replace

from settings_word import DEFAULT_WORD, changes

# A line running within 3 % of the rate asked for still carries the link;
# further off (or not at all) the word must be refused.
RATE_TOLERANCE = 0.03


@dataclass(frozen=True)
class Line:
    """What the settings word sets of a line."""
    rate: int
    data: int
    parity: str
    stop: str
    dtr: str
    rts: str
    cts: bool = False
    dsr: bool = False
    xonxoff: bool = False


# The line the guests' init leaves before ComOpen: 2400 7E2, DTR and RTS
# down, so that the defaults must show.
LINE_BEFORE_OPEN = Line(2400, 7, 'even', '2', 'off', 'off')


def _as_asked(rate):
    return rate


@dataclass(frozen=True)
class ErrorMarks:
    """Which line errors a driver marks on the bytes it hands the kernel,
    from its chip's reports (read_cases.py says what a reader gets)."""
    errors: bool                   # parity and framing errors
    breaks: bool                   # a break, marked on a NUL
    only_checking: bool = False    # only while the line checks parity (INPCK)


@dataclass(frozen=True)
class Driver:
    """What a driver makes its chip run."""
    # What CSTOPB sends at 5 data bits, '1.5' or '2'; above 5 it is 2.
    stop_at_5: str
    cts_flow: bool                    # CRTSCTS is programmed into the chip
    marks: ErrorMarks
    data_bits: tuple = (5, 6, 7, 8)   # the sizes the chip frames
    # rate -> the rate the chip runs when asked for rate; None when it
    # makes none.
    rate_run: object = _as_asked


def rate_close(asked, run):
    return run is not None and abs(run - asked) <= RATE_TOLERANCE * asked


def rate_runs(driver, rate):
    return rate_close(rate, driver.rate_run(rate))


def stop_runs(driver, stop, data):
    return stop == '1' or stop == (driver.stop_at_5 if data == 5 else '2')


def _modes_run(line, cts_flow):
    """Whether the flow and modem-line modes run; cts_flow: whether the
    driver programs CRTSCTS. termios has no DSR output flow and no DTR
    flow; nothing raises RTS around a send; RTS input flow comes only with
    CRTSCTS, which also makes the line drive RTS itself, so that CTS flow
    with RTS held down cannot run."""
    if line.dsr or line.dtr == 'handshake' or line.rts == 'toggle':
        return False
    if line.cts:
        return cts_flow and line.rts != 'off'
    return line.rts != 'handshake'


def runs(driver, line):
    """Whether the line runs all of line. XON/XOFF, run by the kernel,
    runs everywhere."""
    return (line.data in driver.data_bits and rate_runs(driver, line.rate)
            and stop_runs(driver, line.stop, line.data) and _modes_run(line, driver.cts_flow))


def apply_word(driver, line, word):
    """(accepted, line after): the fields whose codes are in their tables
    change; a word the line cannot run changes nothing at all."""
    wanted = replace(line, **changes(word))
    return (True, wanted) if runs(driver, wanted) else (False, line)


def opened(driver):
    """The line ComOpen leaves: its defaults over the line before."""
    return apply_word(driver, LINE_BEFORE_OPEN, DEFAULT_WORD)[1]


def modem_lines(line, open_):
    """(DTR up, RTS up): enable and handshake keep a line up at rest (the
    handshakes that run at all); a closed port has both down, as the tty
    drops them on its last close."""
    return (open_ and line.dtr in ('on', 'handshake'), open_ and line.rts in ('on', 'handshake'))
