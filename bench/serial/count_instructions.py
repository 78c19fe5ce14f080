#!/usr/bin/env python3
"""Per-operation user-space instruction counts from a callgrind profile of
`serial_bench --count SCENARIO N`, collected inside the contenders' write
calls only (--toggle-collect) and written per thread (--separate-threads):
the writing thread's file holds exactly the N write calls, and nothing of
set-up, markers or the reader thread.

Also counts the writing thread's poll(2) calls: it polls only inside a
write call, when the device is full, so these are the waits.

Prints one JSON object: {"scenario", "operations", "instructions",
"waits"}, the last two per operation.
"""
import json
import re
import sys

SUMMARY = re.compile(r'^summary:\s+(\d+)')
NAMED = re.compile(r'^c?fn=\((\d+)\)(?:\s+(.+))?$')
CALLS = re.compile(r'^calls=(\d+)')
WAIT = 'poll'


def count(lines):
    """Instructions collected and calls made to WAIT."""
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
        if made and callee == WAIT:
            waits += int(made.group(1))
    return summaries, waits


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: count_instructions.py CALLGRIND_OUT SCENARIO OPERATIONS')
    profile, scenario, operations = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(profile) as lines:
        summaries, waits = count(lines)
    if len(summaries) != 1:
        sys.exit('%s: no single summary in %s' % (scenario, profile))
    json.dump({'scenario': scenario, 'operations': operations,
               'instructions': summaries[0] / operations,
               'waits': waits / operations}, sys.stdout)
    print()


if __name__ == '__main__':
    main()
