"""A driver test's table run through a model of its line: each case gets
the answers its steps must give and what the device must hold after it."""

from dataclasses import dataclass

from settings_word import DEFAULT_WORD, LINE_BEFORE_OPEN


@dataclass
class Case:
    name: str
    steps: list      # (step, argument) pairs for the guest
    results: list    # what each step must answer
    registers: object  # what the device must hold afterwards (describe())


def expand(table, apply_word, registers_for):
    """Runs apply_word(line, word) -> (accepted, line after) over the
    table; registers_for(line, open_) says what the device holds for a
    line."""
    cases = []
    line = None
    for name, steps in table:
        results = []
        open_ = True
        for step, argument in steps:
            if step == 'open':
                _, line = apply_word(LINE_BEFORE_OPEN, DEFAULT_WORD)
                results.append(0)
            elif step == 'set':
                accepted, line = apply_word(line, argument)
                results.append(0 if accepted else 2)
            elif step == 'write':
                results.append(len(argument))
            elif step == 'close':
                open_ = False
                results.append(0)
        cases.append(Case(name, steps, results, registers_for(line, open_)))
    return cases
