"""The benchmark report's interval over runs and its three-outcome verdicts."""
import random
import unittest

from run_interval import (CANNOT_TELL, MET, NOT_MET, Interval, confidence, exact, interval,
                          outcome, verdict)
from write_report import Report


def spread(low, high, runs=9):
    """Run figures evenly from low to high, shuffled."""
    values = [low + (high - low) * i / (runs - 1) for i in range(runs)]
    random.Random(runs).shuffle(values)
    return values


class IntervalTest(unittest.TestCase):
    def test_confidence_of_order_statistics(self):
        # 1 - 2 P(Binomial(n, 1/2) < j)
        self.assertAlmostEqual(confidence(9, 2), 1 - 2 * (1 + 9) / 512)
        self.assertAlmostEqual(confidence(7, 1), 1 - 2 / 128)
        self.assertAlmostEqual(confidence(5, 1), 1 - 2 / 32)

    def test_ends_are_the_runs_the_confidence_allows(self):
        nine = interval(spread(10, 18))
        self.assertEqual((nine.middle, nine.low, nine.high), (14, 11, 17))
        seven = interval(spread(10, 16, runs=7))
        self.assertEqual((seven.low, seven.high), (10, 16))
        self.assertIsNone(interval([]))

    def test_outcomes_against_at_most(self):
        limit = 1.05
        cases = [
            ('wholly under', interval(spread(0.99, 1.03)), MET),
            ('upper end on the limit', Interval(1.02, 1.0, 1.05, 0.96), MET),
            ('across the limit', interval(spread(1.03, 1.08)), CANNOT_TELL),
            ('lower end on the limit', Interval(1.07, 1.05, 1.09, 0.96), CANNOT_TELL),
            ('wholly over', interval(spread(1.06, 1.12)), NOT_MET),
            ('one run, far under', interval([0.5]), CANNOT_TELL),
            ('five runs, under', interval(spread(1.0, 1.01, runs=5)), CANNOT_TELL),
            ('not measured', None, NOT_MET),
            ('counted, on the limit', exact(1.05), MET),
            ('counted, just over', exact(1.0501), NOT_MET),
        ]
        for name, figure, expected in cases:
            with self.subTest(name):
                self.assertEqual(outcome(figure, limit), expected)

    def test_goal_at_every_size_names_what_is_not_met(self):
        def show(figure):
            return 'n/a' if figure is None else '%.2f' % figure.middle
        met = {1: exact(1.0), 5: exact(1.02)}
        self.assertEqual(verdict(met, 1.05, show), 'met (1 B 1.00, 5 B 1.02)')
        mixed = {1: interval(spread(1.03, 1.08)), 5: exact(1.2), 64: exact(1.0), 4096: None}
        self.assertEqual(verdict(mixed, 1.05, show),
                         'NOT met at 5 B, 4096 B; cannot tell at this noise at 1 B '
                         '(1 B 1.06, 5 B 1.20, 64 B 1.00, 4096 B n/a)')
        unsure = {1: exact(1.0), 5: Interval(1.04, 1.03, 1.06, 0.96)}
        self.assertTrue(verdict(unsure, 1.05, show).startswith(CANNOT_TELL + ' at 5 B ('))


class CpuRatioTest(unittest.TestCase):
    def test_rounds_pair_within_a_run_and_the_interval_is_over_runs(self):
        # Run r: the reference costs 100 r ns a call, ComWrite 1 + r/100 times that,
        # so pooling the runs' rounds would give another answer than pairing them.
        cpu = {'write/ours/1': {}, 'write/plain-timed/1': {}}
        for run in range(1, 10):
            reference = [100.0 * run + i for i in range(5)]
            cpu['write/plain-timed/1'][run] = reference
            cpu['write/ours/1'][run] = [ns * (1 + run / 100) for ns in reference]
        report = Report({}, {}, {}, cpu, {}, {})
        figure = report.cpu_ratio('ours', 'plain-timed', 1)
        self.assertAlmostEqual(figure.middle, 1.05)
        self.assertAlmostEqual(figure.low, 1.02)
        self.assertAlmostEqual(figure.high, 1.08)
        self.assertIsNone(report.cpu_ratio('ours', 'plain', 1))


if __name__ == '__main__':
    unittest.main()
