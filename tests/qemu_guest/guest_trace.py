"""The emulator's trace cut into the guest's cases. The guest program
writes each case's number to a UART's scratch register (guest_steps.cpp);
`-trace serial_write` shows those writes among the other events, in the
order they happened."""

import re

SCRATCH_WRITE = re.compile(r"serial_write write addr 0x0*7 val 0x([0-9a-f]+)")
START_MARK = [0xE1, 0x1E]
END_MARK = 0xFF


def marked(text):
    """[(case number, the trace's lines of that case)] between the start
    and the end mark (or the end of the trace if the guest stopped
    early); case number 0 holds what came before the first case. None
    when the start mark is missing."""
    lines = text.splitlines()
    marks = [(i, int(match.group(1), 16)) for i, match in
             ((i, SCRATCH_WRITE.search(line)) for i, line in enumerate(lines)) if match]
    start = None
    for (_, first), (i, second) in zip(marks, marks[1:]):
        if [first, second] == START_MARK:
            start = i + 1
    if start is None:
        return None
    found = [(0, [])]
    for line in lines[start:]:
        match = SCRATCH_WRITE.search(line)
        if match is None:
            found[-1][1].append(line)
            continue
        value = int(match.group(1), 16)
        if value == END_MARK:
            break
        found.append((value, []))
    return found


def segments(text, first):
    """The trace folded case by case: first.following(mark) starts each
    case's segment from the state the one before left, segment.apply(line)
    takes in each of its lines. [segment] for the cases from 1 on; None
    when the start mark is missing."""
    cut = marked(text)
    if cut is None:
        return None
    found = []
    current = first
    for mark, lines in cut:
        current = current.following(mark)
        for line in lines:
            current.apply(line)
        found.append(current)
    return found[1:]
