/*
 * Runs one named scenario a given number of times for the counting tools, with the far-end thread
 * marked at start, a marker before every step and an end marker after the last.
 */
#include "counting_driver.h"

#include <cstdio>
#include <exception>

#include "scenario.h"
#include "syscall_marker.h"

int RunCountingDriver(const std::string &scenarioName, long operations)
{
    Scenario scenario;
    if (!FindScenario(scenarioName, &scenario)) {
        std::fprintf(stderr, "unknown scenario: %s\n", scenarioName.c_str());
        return 2;
    }
    std::unique_ptr<Session> session;
    try {
        session = scenario.start(true);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s: %s\n", scenarioName.c_str(), error.what());
        return 2;
    }
    long failures = 0;
    for (long i = 0; i < operations; ++i) {
        for (const Step &step : session->operation) {
            MarkSyscallPhase(step.name.c_str());
            // A failed step is counted, not fatal, so the trace still covers every operation.
            failures += !step.run();
        }
    }
    MarkSyscallPhase(kEndPhase);
    if (failures)
        std::fprintf(stderr, "%s: %ld failed steps\n", scenarioName.c_str(), failures);
    return failures ? 1 : 0;
}
