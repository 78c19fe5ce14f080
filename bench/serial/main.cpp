/*
 * Serial write and read paths compared on pseudo-terminals.
 *
 *   serial_bench [Google Benchmark flags]      timed scenarios
 *   serial_bench --list                        scenario names
 *   serial_bench --count NAME N                N operations of one scenario,
 *                                              marked for strace and callgrind
 *   serial_bench --cpu-time RUN ROUNDS ID...   calling thread's CPU time per
 *                                              write and read call of these
 *                                              contenders, run number RUN
 *                                              (1, 2, ...)
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "counting_driver.h"
#include "cpu_time_driver.h"
#include "scenario.h"
#include "timed_benchmarks.h"

namespace {

/* A whole positive decimal number, or 0. */
long PositiveNumber(const char *text)
{
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && value > 0 ? value : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Scenario &scenario : AllScenarios())
            std::printf("%s\n", scenario.name.c_str());
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--count") == 0) {
        long operations = argc == 4 ? PositiveNumber(argv[3]) : 0;
        if (operations == 0) {
            std::fprintf(stderr, "usage: %s --count SCENARIO OPERATIONS\n", argv[0]);
            return 2;
        }
        return RunCountingDriver(argv[2], operations);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--cpu-time") == 0) {
        long run = argc >= 5 ? PositiveNumber(argv[2]) : 0;
        long rounds = argc >= 5 ? PositiveNumber(argv[3]) : 0;
        if (run == 0 || run > 100000 || rounds == 0 || rounds > 100000) {
            std::fprintf(stderr, "usage: %s --cpu-time RUN ROUNDS CONTENDER...\n", argv[0]);
            return 2;
        }
        return RunCpuTimeDriver(std::vector<std::string>(argv + 4, argv + argc), (int)rounds, (int)run);
    }
    RegisterTimedBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
