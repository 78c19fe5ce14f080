"""What the USB adapter tests share: the cases that unplug the adapter
while it is written and plug it in again, the check of the answers'
times, and of the bytes the chip's side received."""

from settings_word import DEFAULT_WORD
from word_cases import PANEL_BYTES

WRITE_TIMEOUT_MS = 1000   # ComOpen's
# What a call may take beyond its timeout in a guest under TCG.
SLACK_MS = 500
# Calls whose time is judged; the others wait on purpose.
TIMED_STEPS = ('open', 'close', 'set', 'write', 'write-until-fail', 'read-timeout',
               'write-timeout')
# Written in blocks of this byte while unplugging.
UNPLUG_BLOCK = 4096
UNPLUG_BYTE = b'U'
AGAIN_TEXT = 'again'


def unplug_cases(device, lock_name, unplug, plug_in):
    """The adapter unplugged while ComWrite runs and plugged in again;
    unplug and plug_in are the guest steps that have it done."""
    return [
        ('unplugged while ComWrite runs', [unplug, ('write-until-fail', f'{UNPLUG_BLOCK} 20'),
                                           ('wait-gone', f'{device} 30')]),
        ('unplugged: the calls answer at once', [('write', 'lost'), ('set', DEFAULT_WORD),
                                                 ('read-timeout', 500), ('write-timeout', 500)]),
        ('unplugged: ComClose removes the lock file', [('locked', lock_name), ('close', None),
                                                       ('locked', lock_name)]),
        ('plugged in again', [plug_in, ('wait-device', f'{device} 30')]),
        ('ComOpen by COM1 again, sends', [('open', None), ('locked', lock_name),
                                          ('write', AGAIN_TEXT)]),
        ('ComClose', [('close', None)]),
        ('ComOpen by the by-id name (COM2), ComClose', [('open', 2), ('locked', lock_name),
                                                        ('close', 2), ('locked', lock_name)]),
    ]


def answer_problems(steps, expected, answers):
    """What is wrong with a case's answers [(result, ms)]: a result other
    than expected, or a call that took longer than its timeout allows."""
    problems = []
    results = [result for result, _ in answers]
    if results != expected:
        problems.append(f'answers {results}, expected {expected}')
    limit = WRITE_TIMEOUT_MS + SLACK_MS
    for (step, _), (_, ms) in zip(steps, answers):
        if step in TIMED_STEPS and ms > limit:
            problems.append(f'{step} took {ms} ms, more than {limit}')
    return problems


def stream_problems(received, where):
    """(problems, bytes between) for what reached the chip's side (where):
    the panel's bytes, then only what was written while unplugging, then
    the bytes sent after the adapter came back."""
    problems = []
    again = AGAIN_TEXT.encode()
    middle = received[len(PANEL_BYTES):len(received) - len(again)]
    if not received.startswith(PANEL_BYTES):
        problems.append(f'{where} starts {received[:20]!r}, expected {PANEL_BYTES!r}')
    if not received.endswith(again):
        problems.append(f'{where} ends {received[-20:]!r}, expected {again!r}')
    if middle.strip(UNPLUG_BYTE):
        problems.append(f'{where} holds other bytes between the panel\'s and the last')
    return problems, len(middle)
