/*
 * Registers each scenario as a Google Benchmark timed in real time, with first and third quartile
 * statistics over repetitions. RunScenario starts one session per run and repeats its operation's
 * steps once per iteration.
 */
#include "timed_benchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "scenario.h"

namespace {

void RunScenario(benchmark::State &state, const Scenario &scenario)
{
    std::unique_ptr<Session> session;
    try {
        // false leaves the far end unmarked; a line that cannot be made ready skips the benchmark.
        session = scenario.start(false);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state) {
        for (const Step &step : session->operation) {
            // A failing step skips the benchmark and leaves the rest of that operation's steps
            // unrun.
            if (!step.run()) {
                state.SkipWithError((step.name + " failed").c_str());
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (scenario.bytesPerOperation > 0)
        state.SetBytesProcessed(state.iterations() * (int64_t)scenario.bytesPerOperation);
}

/* The quartiles of the repetitions, linearly interpolated: the report
   tells two contenders apart only where these ranges do not overlap. */
double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // With four sorted values and q 0.25, position is 0.75, so the result is values[0] plus 0.75
    // of the gap to values[1].
    double position = q * (double)(values.size() - 1);
    size_t below = (size_t)position;
    // With a single value, above stays 0 and the result is that value.
    size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - (double)below) * (values[above] - values[below]);
}

double LowerQuartile(const std::vector<double> &values)
{
    return Quantile(values, 0.25);
}

double UpperQuartile(const std::vector<double> &values)
{
    return Quantile(values, 0.75);
}

}  // namespace

void RegisterTimedBenchmarks()
{
    for (const Scenario &scenario : AllScenarios())
        /* Real time: a blocked writer waits for the line, and that counts. */
        benchmark::RegisterBenchmark(scenario.name.c_str(), RunScenario, scenario)
            ->UseRealTime()
            ->ComputeStatistics("q1", LowerQuartile)
            ->ComputeStatistics("q3", UpperQuartile);
}
