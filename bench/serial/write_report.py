#!/usr/bin/env python3
"""BENCHMARKS.md and the throughput plot's data from serial_bench's
Google Benchmark JSON (wall-clock), the calling thread's CPU time per write
and read call, the per-call user-space instruction counts and the
per-operation syscall counts.

usage: write_report.py --results JSON --cpu JSONL --instructions JSONL
                       --syscalls JSONL --plot-data DAT --plot PNG
                       --command CMD --load-before LOAD --lto YES|NO --packaged-flags FLAGS
                       --repetitions N
                       --operations N --cpu-runs N --cpu-rounds N --counted-writes N
                       --seconds N [--panel MARKDOWN] > BENCHMARKS.md
It reports, it never fails on a figure. Goals are decided on counted and
CPU-time figures only, the CPU-time ones over an interval across runs
(run_interval.py); wall-clock ratios are shown with their spread.
"""
import argparse
import datetime
import json
import math
import os
import platform
import statistics
import textwrap

from run_interval import confidence, exact, interval, rank, verdict

CONTENDERS = ['ours', 'plain-timed', 'plain', 'libserialport']
LABELS = {'ours': 'ours', 'serialcom': 'libserialcom.so', 'packaged': 'packaged libserialcom.so',
          'plain-timed': 'plain timed calls', 'plain': 'plain calls', 'libserialport': 'libserialport'}
# Each kind of call: what every contender calls for it.
CALLS = {
    'write': {'ours': 'ComWrite', 'serialcom': 'ComWrite (libserialcom.so)',
              'packaged': 'ComWrite (packaged libserialcom.so)', 'plain-timed': 'write(2)+poll(2)',
              'plain': 'write(2)', 'libserialport': 'sp_blocking_write'},
    'read': {'ours': 'ComRead', 'serialcom': 'ComRead (libserialcom.so)',
             'packaged': 'ComRead (packaged libserialcom.so)', 'plain-timed': 'poll(2)+read(2)',
             'plain': 'read(2)', 'libserialport': 'sp_blocking_read'},
}
WRITE_CALLS = CALLS['write']
# Our three copies held to the instruction goals: the panel's, linked in,
# the shared library other programs link, and the same as the packages
# build it (hardened).
OUR_COPIES = ('ours', 'serialcom', 'packaged')
# ComWrite and ComRead against the plain timed call: CPU time and
# user-space instructions at most this much above it, and at most this
# many instructions more at 1 B (no wait: the count is the same in every
# run).
CPU_GOAL = 1.05
INSTRUCTION_GOAL = 1.05
INSTRUCTION_DIFFERENCE_GOAL = 40
TIMED_WRITE_CALLS = {'write', 'poll'}
LINE_READS = {'ioctl(TCGETS)', 'ioctl(TCGETS2)'}
LINE_WRITES = {'ioctl(%s)' % r for r in
               ('TCSETS', 'TCSETSW', 'TCSETSF', 'TCSETS2', 'TCSETSW2', 'TCSETSF2')}
MODEM_WRITES = {'ioctl(TIOCMBIS)', 'ioctl(TIOCMBIC)', 'ioctl(TIOCMSET)'}


def load_aggregates(path):
    """{scenario: median run}, {scenario: cv in %}, {scenario: (lower,
    upper quartile of the real time)}, and the run context."""
    with open(path) as f:
        data = json.load(f)
    medians, cvs, quartiles = {}, {}, {}
    for run in data['benchmarks']:
        scenario = run['run_name'].rsplit('/real_time', 1)[0]
        kind = run.get('aggregate_name')
        if run.get('error_occurred'):
            medians[scenario] = {'error': run.get('error_message', 'error')}
        elif kind == 'median':
            medians[scenario] = run
        elif kind == 'cv':
            cvs[scenario] = 100.0 * run['real_time']
        elif kind in ('q1', 'q3'):
            quartiles.setdefault(scenario, {})[kind] = run['real_time']
    return medians, cvs, quartiles, data['context']


def load_jsonl(path):
    """Every record, in file order."""
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def by_scenario(records):
    """{scenario: record}; the last one of a scenario counts."""
    return {record['scenario']: record for record in records}


def cpu_runs(records):
    """{scenario: {run: [ns per call, one per round]}}."""
    runs = {}
    for record in records:
        runs.setdefault(record['scenario'], {})[record['run']] = record['cpu_ns']
    return runs


def machine_rows(context, load_before, lto, packaged_flags):
    model = 'unknown'
    with open('/proc/cpuinfo') as f:
        for line in f:
            if line.startswith('model name'):
                model = line.split(':', 1)[1].strip()
                break
    with open('/proc/loadavg') as f:
        load_after = ' '.join(f.read().split()[:3])
    return [
        ('CPU', '%s, %d logical CPUs (nproc)' % (model, os.cpu_count())),
        ('Kernel', '%s %s' % (platform.system(), platform.release())),
        ('Date', datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')),
        ('Load average (1, 5, 15 min)', 'before: %s; after: %s' % (load_before, load_after)),
        ('Google Benchmark', 'library build type: %s; our code: Release'
         % context.get('library_build_type', 'unknown')),
        ('Library and termios layer', 'link-time optimised' if lto else 'not link-time optimised '
         '(the toolchain cannot)'),
        ('Packaged libserialcom.so', 'CMAKE_BUILD_TYPE=None, CXXFLAGS `%s`' % packaged_flags),
    ]


def table(header, rows):
    lines = ['| ' + ' | '.join(header) + ' |', '|' + '---|' * len(header)]
    lines += ['| ' + ' | '.join(str(cell) for cell in row) + ' |' for row in rows]
    return '\n'.join(lines)


def rate(value):
    for limit, suffix in ((1e9, 'G'), (1e6, 'M'), (1e3, 'k')):
        if value >= limit:
            return '%.3g%s' % (value / limit, suffix)
    return '%.3g' % value


def duration(ns):
    return '%.2f µs' % (ns / 1000.0) if ns >= 1000 else '%.0f ns' % ns


def ratio(a, b):
    return a / b if a is not None and b else None


def show_ratio(value):
    return 'n/a' if value is None else '%.2f' % value


def syscall_summary(record, step_names=None):
    """'write 1, poll 0.18 (1.18)': calls per operation over the chosen
    steps (all of them by default), most frequent first."""
    if record is None:
        return 'not counted'
    total = {}
    for step in record['steps']:
        if step_names is None or step['name'] in step_names:
            for call, n in step['syscalls'].items():
                total[call] = total.get(call, 0) + n
    if not total:
        return 'none'
    parts = ['%s %s' % (call, '%g' % round(n, 2))
             for call, n in sorted(total.items(), key=lambda kv: (-kv[1], kv[0]))]
    return '%s (%g in all)' % (', '.join(parts), round(sum(total.values()), 2))


def sizes_of(names, kind='write'):
    return sorted({int(name.split('/')[2]) for name in names if name.startswith(kind + '/')})


def call_totals(record):
    """{syscall: calls per operation} over all steps of a record."""
    totals = {}
    for step in record['steps']:
        for call, n in step['syscalls'].items():
            totals[call] = totals.get(call, 0) + n
    return totals


class Report:
    def __init__(self, medians, cvs, quartiles, cpu, instructions, syscalls):
        self.medians, self.cvs, self.quartiles = medians, cvs, quartiles
        self.cpu, self.instructions, self.syscalls = cpu, instructions, syscalls
        self.sizes = sizes_of(medians) or sizes_of(cpu)
        self.sizes_of = {'write': self.sizes, 'read': sizes_of(medians, 'read') or sizes_of(cpu, 'read')}

    def value(self, scenario, key):
        run = self.medians.get(scenario)
        return None if run is None or 'error' in run else run[key]

    def cell(self, scenario, show):
        run = self.medians.get(scenario)
        if run is None:
            return 'not run'
        if 'error' in run:
            return 'failed: %s' % run['error']
        return '%s (cv %.0f%%)' % (show(run), self.cvs.get(scenario, 0.0))

    # Wall-clock

    def wall_ratio(self, contender, reference, size):
        """Median time per call of contender / reference, and the range
        of the ratio between their quartiles (lowest over highest and
        highest over lowest)."""
        a, b = ('write/%s/%d' % (c, size) for c in (contender, reference))
        ta, tb = self.value(a, 'real_time'), self.value(b, 'real_time')
        qa, qb = self.quartiles.get(a, {}), self.quartiles.get(b, {})
        if not ta or not tb or len(qa) != 2 or len(qb) != 2 or not qb['q1']:
            return None, None
        return ta / tb, (qa['q1'] / qb['q3'], qa['q3'] / qb['q1'])

    def show_wall_ratio(self, contender, reference, size):
        value, spread = self.wall_ratio(contender, reference, size)
        if value is None:
            return 'n/a'
        low, high = spread
        apart = high < 1.0 or low > 1.0
        return '%.2f (%.3f – %.3f): %s' % (value, low, high, 'larger than the spread'
                                          if apart else 'within the spread')

    def throughput_table(self):
        rows = []
        for size in self.sizes:
            rows.append([size] + [self.cell('write/%s/%d' % (c, size), lambda r: '%s B/s, %s calls/s' % (
                rate(r['bytes_per_second']), rate(r['items_per_second']))) for c in CONTENDERS])
        header = ['bytes per call'] + ['%s: %s' % (LABELS[c], WRITE_CALLS[c]) for c in CONTENDERS]
        return table(header, rows)

    def wall_ratio_table(self):
        pairs = (('ours', 'plain-timed'), ('ours', 'plain'), ('ours', 'libserialport'))
        rows = [[size] + [self.show_wall_ratio(a, b, size) for a, b in pairs]
                for size in self.sizes]
        return table(['bytes per call'] + ['%s ÷ %s' % (WRITE_CALLS[a], WRITE_CALLS[b])
                                           for a, b in pairs], rows)

    # CPU time of the writing thread

    def cpu_ns(self, contender, size, kind='write'):
        """{run: [ns per call, one per round]}."""
        return self.cpu.get('%s/%s/%d' % (kind, contender, size), {})

    def cpu_ratio(self, contender, reference, size, kind='write'):
        """Interval over the runs of each run's median per-round ratio
        (round i of both ran side by side); None when not measured."""
        a, b = self.cpu_ns(contender, size, kind), self.cpu_ns(reference, size, kind)
        per_run = ([x / y for x, y in zip(a[run], b[run]) if y > 0] for run in sorted(set(a) & set(b)))
        return interval([statistics.median(ratios) for ratios in per_run if ratios])

    def show_cpu_ratio(self, contender, reference, size, kind='write'):
        return show_interval(self.cpu_ratio(contender, reference, size, kind))

    def show_cpu(self, contender, size, kind='write'):
        values = [ns for run in self.cpu_ns(contender, size, kind).values() for ns in run]
        return 'n/a' if not values else duration(statistics.median(values))

    def cpu_table(self, kind='write'):
        ours, timed = CALLS[kind]['ours'], CALLS[kind]['plain-timed']
        rows = [[size] + [self.show_cpu(c, size, kind) for c in ('ours', 'plain-timed')] +
                [self.show_cpu_ratio('ours', 'plain-timed', size, kind)] for size in self.sizes_of[kind]]
        return table(['bytes per call', ours, timed, '%s ÷ %s, median of the runs (interval)' % (ours, timed)],
                     rows)

    # User-space instructions

    def counted(self, contender, size, key='instructions', kind='write'):
        record = self.instructions.get('%s/%s/%d' % (kind, contender, size))
        return None if record is None else record[key]

    def cost_per_wait(self, contender, kind='write'):
        """Instructions one wait adds (a poll(2), the clock, one more
        write(2) or read(2)): from the size with the most waits, over a
        call that did not wait."""
        sizes = self.sizes_of[kind]
        plain_call = [self.counted(contender, s, kind=kind) for s in sizes
                      if self.counted(contender, s, 'waits', kind) == 0]
        waits = {s: self.counted(contender, s, 'waits', kind) or 0 for s in sizes}
        most = max(waits, key=waits.get, default=None)
        if not plain_call or plain_call[0] is None or most is None or waits[most] <= 0:
            return None
        return (self.counted(contender, most, kind=kind) - plain_call[0]) / waits[most]

    def ours_at_timed_waits(self, size, copy='ours', kind='write'):
        """The count of our call (of copy) had it waited as often as the
        plain timed call did in its own run: how often the device fills or
        runs dry is the far end's doing, not the caller's."""
        ours, timed = self.counted(copy, size, kind=kind), self.counted('plain-timed', size, kind=kind)
        if ours is None or timed is None:
            return None
        extra = self.counted('plain-timed', size, 'waits', kind) - self.counted(copy, size, 'waits', kind)
        if abs(extra) < 1e-9:
            return ours
        per_wait = self.cost_per_wait(copy, kind)
        return None if per_wait is None else ours + extra * per_wait

    def instruction_ratio(self, size, copy='ours', kind='write'):
        return ratio(self.ours_at_timed_waits(size, copy, kind), self.counted('plain-timed', size, kind=kind))

    def instruction_difference(self, size, copy='ours', kind='write'):
        ours, timed = self.ours_at_timed_waits(size, copy, kind), self.counted('plain-timed', size, kind=kind)
        return None if ours is None or timed is None else ours - timed

    def instruction_table(self, kind='write'):
        def show(contender, size):
            n = self.counted(contender, size, kind=kind)
            return 'n/a' if n is None else '%.1f (%.2f)' % (n, self.counted(contender, size, 'waits', kind))
        rows = []
        for size in self.sizes_of[kind]:
            row = [size, show('plain-timed', size)]
            for copy in OUR_COPIES:
                ours = self.ours_at_timed_waits(size, copy, kind)
                extra = self.instruction_difference(size, copy, kind)
                row += [show(copy, size), 'n/a' if ours is None else '%.1f' % ours,
                        show_ratio(self.instruction_ratio(size, copy, kind)),
                        'n/a' if extra is None else '%+.0f' % extra]
            rows.append(row)
        header = ['bytes per call', '%s (waits)' % CALLS[kind]['plain-timed']]
        for copy in OUR_COPIES:
            header += ['%s (waits)' % CALLS[kind][copy], 'at the same waits', 'ratio', 'difference']
        return table(header, rows)

    def per_wait_sentence(self, kind='write'):
        ours, timed = self.cost_per_wait('ours', kind), self.cost_per_wait('plain-timed', kind)
        if ours is None or timed is None:
            return 'No call waited, so the cost of a wait is not known.'
        return ('One wait adds %.0f instructions to %s and %.0f to %s.'
                % (ours, CALLS[kind]['ours'], timed, CALLS[kind]['plain-timed']))

    # What a timeout costs: the plain timed write against blocking write(2)

    def timeout_table(self):
        rows = []
        for size in self.sizes:
            timed, plain = self.counted('plain-timed', size), self.counted('plain', size)
            rows.append([size, self.show_cpu_ratio('plain-timed', 'plain', size),
                         'n/a' if timed is None or plain is None else '%+.0f' % (timed - plain),
                         syscall_summary(self.syscalls.get('write/plain-timed/%d' % size)),
                         syscall_summary(self.syscalls.get('write/plain/%d' % size)),
                         self.show_wall_ratio('plain-timed', 'plain', size)])
        return table(['bytes per call', 'CPU time, timed ÷ blocking, median of the runs (interval)',
                      'user-space instructions, timed − blocking', 'syscalls, timed',
                      'syscalls, blocking', 'wall-clock, timed ÷ blocking (spread)'], rows)

    def per_call_table(self, prefix):
        rows = []
        chosen = [s for s in self.medians if s.startswith(prefix)]
        for scenario in sorted(chosen, key=lambda s: (CONTENDERS.index(s.split('/')[1]), s)):
            contender = scenario.split('/')[1]
            record = self.syscalls.get(scenario)
            calls = ' + '.join(step['name'] for step in record['steps']) if record else '?'
            rows.append([LABELS[contender], calls,
                         self.cell(scenario, lambda r: duration(r['real_time'])),
                         rate(self.value(scenario, 'items_per_second') or 0),
                         syscall_summary(record)])
        return table(['contender', 'calls', 'time per operation', 'operations/s',
                      'syscalls per operation'], rows)

    def syscall_table(self):
        rows = []
        for scenario, record in self.syscalls.items():
            for step in record['steps']:
                rows.append(['`%s`' % scenario, step['name'],
                             syscall_summary(record, {step['name']})])
        return table(['scenario', 'call', 'syscalls per call'], rows)

    def timed_write_shape(self, contender, size):
        """'' when the calls are write(2) once plus one poll(2) and one
        more write(2) each time the device was full; else what differs."""
        record = self.syscalls.get('write/%s/%d' % (contender, size))
        if record is None:
            return 'not counted'
        totals = call_totals(record)
        others = sorted(set(totals) - TIMED_WRITE_CALLS)
        if others:
            return 'also ' + ', '.join(others)
        writes, polls = totals.get('write', 0), totals.get('poll', 0)
        if abs(polls - (writes - 1)) > 1e-9:
            return 'write %g, poll %g' % (round(writes, 3), round(polls, 3))
        return ''

    def syscall_goal(self):
        missed = []
        for size in self.sizes:
            shapes = {c: self.timed_write_shape(c, size) for c in ('ours', 'plain-timed')}
            if any(shapes.values()):
                missed.append('%d B (%s)' % (size, '; '.join(
                    '%s: %s' % (WRITE_CALLS[c], shape or 'as expected')
                    for c, shape in shapes.items())))
        writes = ', '.join('%d B %g' % (size, round(call_totals(
            self.syscalls['write/ours/%d' % size]).get('write', 0), 2))
            for size in self.sizes if 'write/ours/%d' % size in self.syscalls)
        return ('NOT met at ' + ', '.join(missed)) if missed else \
            'met (write(2) per ComWrite: %s; one poll(2) fewer)' % writes

    def cost_goals(self, kind):
        """CPU time and instructions of our call against the plain timed one."""
        sizes, ours, timed = self.sizes_of[kind], CALLS[kind]['ours'], CALLS[kind]['plain-timed']
        return [
            ["%s's CPU time per call at most %.0f %% above %s's, at every size (paired ratio, "
             'interval over the runs)' % (ours, 100 * (CPU_GOAL - 1), timed),
             verdict({s: self.cpu_ratio('ours', 'plain-timed', s, kind) for s in sizes}, CPU_GOAL,
                     show_interval)],
            ["%s's user-space instructions per call at most %.0f %% above %s's, at every size"
             % (ours, 100 * (INSTRUCTION_GOAL - 1), timed),
             verdict({s: exact(self.instruction_ratio(s, kind=kind)) for s in sizes}, INSTRUCTION_GOAL,
                     lambda figure: show_ratio(figure and figure.middle))],
            *(["%s's user-space instructions per call at most %d above %s's at 1 B"
               % (CALLS[kind][copy], INSTRUCTION_DIFFERENCE_GOAL, timed),
               verdict({1: exact(self.instruction_difference(1, copy, kind))}, INSTRUCTION_DIFFERENCE_GOAL,
                       lambda figure: 'n/a' if figure is None else '%+.0f' % figure.middle)]
              for copy in OUR_COPIES),
        ]

    def read_syscall_goal(self):
        """ComRead against poll(2)+read(2): no more calls at any size."""
        figures, missed = [], []
        for size in self.sizes_of['read']:
            ours, timed = (self.syscalls.get('read/%s/%d' % (c, size)) for c in ('ours', 'plain-timed'))
            if ours is None or timed is None:
                missed.append('%d B (not counted)' % size)
                continue
            a, b = sum(call_totals(ours).values()), sum(call_totals(timed).values())
            figures.append('%d B %g against %g' % (size, round(a, 2), round(b, 2)))
            if a > b + 1e-9:
                missed.append('%d B' % size)
        return ('NOT met at ' + ', '.join(missed) + ' (' if missed else 'met (') + '; '.join(figures) + ')'

    def goals(self):
        rows = [
            *self.cost_goals('write'),
            ['ComWrite makes the same system calls as the plain timed write at every size: '
             'write(2), and one poll(2) and one more write(2) each time the device is full',
             self.syscall_goal()],
            *self.cost_goals('read'),
            ['ComRead makes no more system calls per call than poll(2)+read(2), at every size',
             self.read_syscall_goal()],
        ]
        for scenario, label in (('state/ours/baud', 'baud rate only'),
                                ('state/ours/baud-dtr-rts', 'baud rate, DTR and RTS')):
            record = self.syscalls.get(scenario)
            if record is None:
                rows.append(['ComSetState (%s): syscall counts' % label, 'not counted'])
                continue
            calls = call_totals(record)
            reads = sum(n for c, n in calls.items() if c in LINE_READS)
            writes = sum(n for c, n in calls.items() if c in LINE_WRITES)
            modem = sum(n for c, n in calls.items() if c in MODEM_WRITES)
            rows.append(['ComSetState (%s): at most one read and one write of the line '
                         'settings per call' % label,
                         '%s (reads %g, writes %g per call)' % (
                             'met' if reads <= 1 and writes <= 1 else 'NOT met', reads, writes)])
            wants_modem = scenario.endswith('dtr-rts')
            modem_ok = modem > 0 if wants_modem else modem == 0
            rows.append(['ComSetState (%s): modem-line ioctls %s' % (
                             label, 'issued, DTR and RTS change' if wants_modem
                             else 'not issued, DTR and RTS stay'),
                         '%s (%g per call)' % ('met' if modem_ok else 'NOT met', modem)])
        return table(['goal', 'result'], rows)

    def plot_data(self):
        lines = ['# bytes ' + ' '.join(CONTENDERS) + ' (bytes/s, medians)']
        for size in self.sizes:
            values = [self.value('write/%s/%d' % (c, size), 'bytes_per_second') for c in CONTENDERS]
            lines.append('%d %s' % (size, ' '.join('NaN' if v is None else '%.6g' % v
                                                   for v in values)))
        return '\n'.join(lines) + '\n'


def interval_words(runs):
    """How the Method names the interval over that many runs."""
    j = rank(runs)
    nth = {2: 'second', 3: 'third'}.get(j, '%dth' % j)
    return {'cpu_interval': 'lowest to the highest' if j == 1 else '%s lowest to the %s highest' % (nth, nth),
            'cpu_confidence': '%.0f %%' % (100 * confidence(runs, j))}


def show_interval(figure):
    if figure is None:
        return 'n/a'
    return '%.3f (%.3f – %.3f)' % (figure.middle, figure.low, figure.high)


METHOD = """\
- Every contender gets its own pseudo-terminal pair and writes to the
  slave, while a thread drains the master as fast as it can, or reads from
  it, while a thread keeps the master sending as fast as the line takes
  bytes (so that bytes are waiting when a read starts). Line settings are
  the same for all: raw, 9600 baud 8N1, no flow control (what ComOpen
  applies; cfmakeraw + tcsetattr for the plain calls; sp_set_config for
  libserialport). A pseudo-terminal is not paced by its baud rate, so the
  figures are the cost of each software path.
- ours: ComOpen, ComWrite, ComRead, ComSetState, ComClose of the `com`
  library on the termios layer `win32layer_comm`, read and write timeouts
  1000 ms (ComOpen's). libserialcom.so: the same calls through the shared
  library that other programs link (loaded with dlopen, called through its
  exported symbols), its writes and reads compared only. packaged
  libserialcom.so: the same, built as `scripts/package` builds it (a
  packager's flags: hardened, link-time optimised; see Machine).
  plain calls: open(2), write(2), read(2), tcgetattr/tcsetattr, close(2) on
  a blocking descriptor. plain timed calls: what any write or read with a
  timeout must do on Linux and nothing more (bench/serial/timed_calls.cpp):
  a non-blocking descriptor; write(2), and poll(2) for room only when the
  device is full, within 1000 ms; poll(2) for input and then read(2), until
  all bytes came or 1000 ms passed. They are the limit for ComWrite and
  ComRead, and against the blocking calls they show what having a timeout
  at all costs. libserialport: Debian's libserialport-dev,
  sp_blocking_write and sp_blocking_read with a 1000 ms timeout,
  sp_set_baudrate for the settings change.
- libserialport refuses a pseudo-terminal: it has no modem lines and
  TIOCMGET fails there. The benchmark answers those refused requests as a
  line with DTR and RTS up, for libserialport's calls only; the requests
  still reach the kernel, so their cost stays in the figures and counts.
  It reaches the slave through a symbolic link (its name check wants one).
- Goals are decided only on figures that other load on the machine does
  not move, or whose movement is measured: counted system calls, counted
  instructions, and the writing thread's CPU time compared side by side
  over several runs. Wall-clock figures are shown with their spread and
  never decide a goal.
- CPU time: `serial_bench --cpu-time RUN %(cpu_rounds)s` for RUN = 1 to %(cpu_runs)s,
  each run its own process. The calling thread's user and system time
  (CLOCK_THREAD_CPUTIME_ID) over blocks of about 0.2 ms of write or read
  calls, so waiting for the far end is not in it, and most blocks pass without
  another program taking the CPU. In a run the contenders of one size
  take turns on one thread, %(cpu_rounds)s rounds, each round in a rotated
  order, the process kept to one CPU (the writer's cost then does not
  depend on where the reader runs); each run starts with another size and
  another contender. Other load and cache effects still move single blocks
  by tens of per cent, and whole runs a little: a run's figure is the median
  of its per-round ratios, and a ratio is given as the median of the
  runs' figures with an interval from the
  %(cpu_interval)s of them: a %(cpu_confidence)s confidence
  interval of that median, decided by nothing but the runs themselves.
- Instructions: `valgrind --tool=callgrind` of `serial_bench --count
  SCENARIO %(counted_writes)s`, collecting only inside the contenders' write
  and read calls and only on the calling thread: every user-space
  instruction of exactly that many calls (the kernel's are not counted),
  divided by their number. Writes that fit the line's buffer, and reads of
  bytes already waiting, give the same count every time; where the device
  fills up or runs dry, the count includes the waits, whose number varies
  with the far end. A write's waits are its poll(2) calls; a read's are its
  read(2) calls beyond the first (the plain poll+read polls before every
  read, waiting or not). (Hardware counters would count the kernel's
  part too, but these machines have none: `perf stat -e instructions:u`
  answers "not supported".)
- Syscalls: `strace -f` of `serial_bench --count SCENARIO %(operations)s`, which
  performs exactly that many operations, each call announced by a marker
  (a failing write(2) to fd -1); calls are counted per operation between
  markers, set-up, tear-down and the reader thread left out.
- Wall-clock: Google Benchmark, each benchmark repeated %(repetitions)s
  times, the repetitions of all benchmarks interleaved at random; figures
  are medians of the repetitions, cv is the coefficient of variation
  across them. A ratio is given with its spread: from one contender's
  lower quartile over the other's upper quartile to the other way round. A
  difference is larger than the spread only where the two interquartile
  ranges do not overlap (the range leaves out 1); otherwise it is not told
  apart from noise. B/s and calls/s use k = 10^3, M = 10^6.
"""


READS = """\
A read of bytes already waiting is a single read(2) in ComRead: it reads
first and polls only when it must wait, so it makes one system call where
poll(2)+read(2) makes two, and its instruction count at 1 B is below the
plain call's. When it must wait, ComRead works out the read timeouts'
rules (total, interval, and the two MAXDWORD forms) and their deadlines,
which the plain call, with one total timeout, does not have: that is the
difference at the larger size.
"""


OUTCOMES = (
    'A CPU-time goal is met when its whole interval is within the limit, NOT met when '
    'the whole interval is beyond it, and "cannot tell at this noise" when the interval '
    'reaches across the limit: the runs varied more than the difference being judged. '
    'Counted figures (instructions, system calls) are exact, so their goals are '
    'only ever met or NOT met.')


BUILT_TOGETHER = ('are link-time optimised together in this Release build (and in the '
                  'packaged library), so ComWrite, the lookup and the first write(2) of '
                  "WriteFile run as one function, with no call between the layers and no "
                  'check made twice; the loop that waits is a function of its own, so that '
                  'a call that finds room keeps few registers and, hardened, no stack '
                  'protector')
BUILT_APART = ('are not link-time optimised in this build (the toolchain cannot), so '
               'each layer is a function call')


INSTRUCTIONS_GAP = """\
ComWrite takes a port number, not a descriptor: before its write(2) it
checks the port and finds the handle's slot (checking its generation),
work the plain timed write does not have, as it holds the descriptor
already. That is the fixed difference in the instruction table, the same
at every size. The library and the termios layer %(built)s. A wait costs
ComWrite a few instructions more as well (its deadline is kept in
nanoseconds). The goal of a few per cent cannot be met by any interface
that takes a port number: the whole user-space part of a small timed
write is about a hundred instructions, hence the goal on the difference
at 1 B beside it. Against the kernel's share of a call the difference is
small: see the CPU-time goal.
"""


LARGE_WRITES = """\
A write larger than the line's buffer (a pseudo-terminal holds a few KiB)
comes back short on a non-blocking descriptor, and the rest waits in
poll(2) before the next write(2). A blocking write(2) waits inside the
kernel instead: one call, but no bound on how long it takes. That is the
cost of having a timeout at all, paid by the plain timed write as much as
by ComWrite; libserialport's blocking write pays it too, waiting in
pselect6 between writes. Writes that fit are a single write(2) in all of
them.
"""


def main():
    parser = argparse.ArgumentParser()
    for option in ('--results', '--cpu', '--instructions', '--syscalls', '--plot-data',
                   '--plot', '--command', '--load-before', '--lto', '--packaged-flags', '--repetitions',
                   '--operations',
                   '--cpu-runs', '--cpu-rounds', '--counted-writes', '--seconds'):
        parser.add_argument(option, required=True)
    parser.add_argument('--panel')
    args = parser.parse_args()

    medians, cvs, quartiles, context = load_aggregates(args.results)
    report = Report(medians, cvs, quartiles, cpu_runs(load_jsonl(args.cpu)),
                    by_scenario(load_jsonl(args.instructions)), by_scenario(load_jsonl(args.syscalls)))
    with open(args.plot_data, 'w') as f:
        f.write(report.plot_data())

    seconds = int(args.seconds)
    lto = args.lto.upper() in ('YES', 'ON', 'TRUE', '1')
    machine = machine_rows(context, args.load_before, lto, args.packaged_flags)
    machine.append(('Run time', '%d min %02d s, build included' % divmod(seconds, 60)))
    out = ['# Benchmarks', '',
           'Written by `scripts/run-benchmarks`; run it again rather than editing this file.',
           '', '## Machine', '', table(['', ''], machine), '', '## Method', '',
           METHOD % {'repetitions': args.repetitions, 'operations': args.operations,
                     'cpu_runs': args.cpu_runs, 'cpu_rounds': args.cpu_rounds,
                     'counted_writes': args.counted_writes, **interval_words(int(args.cpu_runs))},
           '## Goals', '',
           'Against the plain timed write and read, the best a write or a read with a timeout '
           'can do. ' + OUTCOMES, '',
           report.goals(), '',
           '## Cost of a write call', '',
           'CPU time of the writing thread per call: medians over the rounds of all '
           'runs, and the paired ratio: the median of the runs\' figures (each the median '
           'of its per-round ratios), its interval in brackets.', '',
           report.cpu_table(), '',
           'User-space instructions per call, counted; in brackets the waits per '
           'call (poll(2) calls: the device was full), counted in the same run. How '
           'often the device fills is up to the reader, so ComWrite\'s count is also '
           'given at the plain timed write\'s number of waits, and the goal compares '
           'that. ' + report.per_wait_sentence(), '',
           report.instruction_table(), '', textwrap.fill(INSTRUCTIONS_GAP % {
               'built': BUILT_TOGETHER if lto else BUILT_APART}, 74), '',
           '## Cost of a read call', '',
           'CPU time of the reading thread per call, as for writes above.', '',
           report.cpu_table('read'), '',
           'User-space instructions per call, counted; in brackets the waits per call (read(2) '
           'calls beyond the first: the line had run dry), counted in the same run, and ComRead '
           "at the plain call's waits. " + report.per_wait_sentence('read'), '',
           report.instruction_table('read'), '', textwrap.fill(READS, 74), '',
           '## What a timeout costs', '',
           'The plain timed write against blocking write(2), both plain calls.', '',
           report.timeout_table(), '', LARGE_WRITES,
           '## Write throughput (wall-clock)', '',
           'Median bytes/s and calls/s per write size.', '',
           report.throughput_table(), '',
           '![Write throughput against write size](%s)' % args.plot, '',
           'Ratios of the median time per call (above 1: ComWrite takes longer), with '
           'their spread in brackets.', '',
           report.wall_ratio_table(), '',
           '## Open, configure, close', '',
           'One cycle: open the line, apply raw 9600 8N1 without flow control, close it.', '',
           report.per_call_table('cycle/'), '',
           '## Changing line settings', '',
           'Each call switches between 9600 and 115200 baud; the second ComSetState '
           'row also switches DTR and RTS between enabled and disabled.', '',
           report.per_call_table('state/'), '',
           '## System calls per operation', '', report.syscall_table(), '']
    if args.panel:
        with open(args.panel) as f:
            out += ['## Panel start-up', '', f.read().strip(), '']
    out += ['## Command', '', '```', args.command, '```', '']
    print('\n'.join(out))


if __name__ == '__main__':
    main()
