#!/usr/bin/env python3
"""Per-operation user-space instruction counts from a callgrind profile of
`serial_bench --count SCENARIO N`, collected inside the contenders' write
and read calls only (--toggle-collect) and written per thread
(--separate-threads): the calling thread's file holds exactly the N calls,
and nothing of set-up, markers or the far end's thread.

Also counts the waits. A write polls only when the device is full, so its
poll(2) calls are its waits. A read may poll before it reads (the plain
poll+read does, every time), so there the waits are its read(2) calls
beyond the first: each follows a wait for more.

Prints one JSON object: {"scenario", "operations", "instructions",
"waits"}, the last two per operation.
"""
import json
import re
import sys

SUMMARY = re.compile(r'^summary:\s+(\d+)')
NAMED = re.compile(r'^c?fn=\((\d+)\)(?:\s+(.+))?$')
CALLS = re.compile(r'^calls=(\d+)')


def count(lines, wait):
    """Instructions collected and calls made to the function wait."""
    names, summaries, waits, callee = {}, [], 0, None
    for line in lines:
        line = line.rstrip('\n')
        summary = SUMMARY.match(line)
        if summary:
            summaries.append(int(summary.group(1)))
            continue
        named = NAMED.match(line)
        if named:
            number, name = named.groups()
            if name:
                names[number] = name
            callee = names.get(number) if line.startswith('cfn=') else None
            continue
        made = CALLS.match(line)
        if made and callee == wait:
            waits += int(made.group(1))
    return summaries, waits


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: count_instructions.py CALLGRIND_OUT SCENARIO OPERATIONS')
    profile, scenario, operations = sys.argv[1], sys.argv[2], int(sys.argv[3])
    reads = scenario.startswith('read/')
    with open(profile) as lines:
        summaries, calls = count(lines, 'read' if reads else 'poll')
    if len(summaries) != 1:
        sys.exit('%s: no single summary in %s' % (scenario, profile))
    waits = calls - operations if reads else calls
    json.dump({'scenario': scenario, 'operations': operations,
               'instructions': summaries[0] / operations,
               'waits': waits / operations}, sys.stdout)
    print()


if __name__ == '__main__':
    main()
