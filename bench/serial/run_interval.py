"""Intervals over separate runs, and verdicts with three outcomes.

A figure measured in several runs (separate processes) is given as the
median of the runs' figures with a distribution-free confidence interval
for it: the j-th smallest to the j-th largest of the runs, j as large as
keeps the confidence at CONFIDENCE or more. Its width is the run-to-run
variation, whatever its cause. Against a limit, the whole interval under it
is met, the whole interval over it is not met, and an interval across it,
or from too few runs to reach CONFIDENCE, cannot tell.
"""
import collections
import math
import statistics

CONFIDENCE = 0.95

MET = 'met'
NOT_MET = 'NOT met'
CANNOT_TELL = 'cannot tell at this noise'

Interval = collections.namedtuple('Interval', 'middle low high confidence')


def confidence(runs, j):
    """Chance that the j-th smallest to the j-th largest of `runs`
    independent figures hold the median of their distribution."""
    outside = sum(math.comb(runs, i) for i in range(j))
    return 1.0 - 2.0 * outside / 2 ** runs


def rank(runs):
    """j for that many runs; 1, all of them, when they are too few for
    CONFIDENCE."""
    j = 1
    while 2 * (j + 1) <= runs and confidence(runs, j + 1) >= CONFIDENCE:
        j += 1
    return j


def interval(values):
    """Interval of the runs' figures; None without any."""
    ordered = sorted(values)
    runs = len(ordered)
    if runs == 0:
        return None
    j = rank(runs)
    return Interval(statistics.median(ordered), ordered[j - 1], ordered[runs - j],
                    confidence(runs, j))


def exact(value):
    """A counted figure: the same in every run, an interval of one point."""
    return None if value is None else Interval(value, value, value, 1.0)


def outcome(figure, limit):
    """Against "at most limit"; a figure that is missing is not met, one
    from too few runs for CONFIDENCE cannot tell."""
    if figure is None:
        return NOT_MET
    if figure.confidence < CONFIDENCE:
        return CANNOT_TELL
    if figure.low > limit:
        return NOT_MET
    return MET if figure.high <= limit else CANNOT_TELL


def verdict(figures, limit, show):
    """A goal at every size of {size: Interval}: met when every size is
    met, NOT met when any is not, otherwise cannot tell; the sizes that
    are not met or cannot tell are named, and every size's figure follows."""
    outcomes = {size: outcome(figure, limit) for size, figure in figures.items()}
    named = ['%s at %s' % (kind, ', '.join('%d B' % size for size, o in outcomes.items() if o == kind))
             for kind in (NOT_MET, CANNOT_TELL) if kind in outcomes.values()]
    shown = ', '.join('%d B %s' % (size, show(figure)) for size, figure in figures.items())
    return '%s (%s)' % ('; '.join(named) or MET, shown)
