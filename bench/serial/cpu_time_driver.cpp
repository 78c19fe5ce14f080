#include "cpu_time_driver.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "scenario.h"

namespace {

/* Thread CPU time per block: long enough that reading the clock and the
   switch from another line are lost in it, short enough that most blocks
   of a loaded machine pass without another program taking the CPU. */
constexpr double kBlockNs = 2e5;

long long ThreadCpuNs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

bool RunOperations(Session &session, long operations)
{
    for (long i = 0; i < operations; ++i)
        for (const Step &step : session.operation)
            if (!step.run())
                return false;
    return true;
}

/* ns per operation over a block; negative when an operation failed. One
   untimed operation first: the block before was another line's. */
double BlockNsPerOperation(Session &session, long operations)
{
    if (!RunOperations(session, 1))
        return -1;
    long long start = ThreadCpuNs();
    if (!RunOperations(session, operations))
        return -1;
    return (double)(ThreadCpuNs() - start) / (double)operations;
}

bool StartSessions(const std::vector<std::string> &names, std::vector<std::unique_ptr<Session>> *sessions)
{
    for (const std::string &name : names) {
        Scenario scenario;
        if (!FindScenario(name, &scenario)) {
            std::fprintf(stderr, "unknown scenario: %s\n", name.c_str());
            return false;
        }
        try {
            sessions->push_back(scenario.start(false));
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
            return false;
        }
    }
    return true;
}

/* kind: "write" or "read". */
bool MeasureSize(const std::string &kind, const std::vector<std::string> &contenderIds, size_t bytes,
                 int rounds, int run)
{
    std::vector<std::string> names;
    for (const std::string &id : contenderIds)
        names.push_back(kind + "/" + id + "/" + std::to_string(bytes));
    std::vector<std::unique_ptr<Session>> sessions;
    if (!StartSessions(names, &sessions))
        return false;

    /* Every contender runs the same number of calls per block, sized by
       the first one: doubled until a block takes a quarter of the time. */
    long operations = 1;
    for (;;) {
        double ns = BlockNsPerOperation(*sessions[0], operations);
        if (ns < 0) {
            std::fprintf(stderr, "%s: a call failed\n", names[0].c_str());
            return false;
        }
        if (ns * (double)operations >= kBlockNs / 4) {
            operations = std::max(1L, (long)(kBlockNs / ns));
            break;
        }
        operations *= 2;
    }

    size_t count = sessions.size();
    std::vector<std::vector<double>> perCall(count);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < count; ++i) {
            size_t which = (round + run + i) % count;
            double ns = BlockNsPerOperation(*sessions[which], operations);
            if (ns < 0) {
                std::fprintf(stderr, "%s: a call failed\n", names[which].c_str());
                return false;
            }
            perCall[which].push_back(ns);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        std::printf("{\"scenario\": \"%s\", \"run\": %d, \"operations_per_block\": %ld, \"cpu_ns\": [",
                    names[i].c_str(), run, operations);
        for (size_t round = 0; round < perCall[i].size(); ++round)
            std::printf("%s%.1f", round ? ", " : "", perCall[i][round]);
        std::printf("]}\n");
    }
    return true;
}

}  // namespace

int RunCpuTimeDriver(const std::vector<std::string> &contenderIds, int rounds, int run)
{
    /* Writer, reader and the kernel's work for the line on one CPU: the
       writer's cost then does not depend on where the reader runs. */
    int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0)
        std::fprintf(stderr, "cpu-time: could not keep to one CPU; figures vary more\n");
    for (const auto &[kind, sizes] :
         {std::make_pair("write", WriteSizes()), std::make_pair("read", ReadSizes())})
        for (size_t i = 0; i < sizes.size(); ++i)
            if (!MeasureSize(kind, contenderIds, sizes[(run + i) % sizes.size()], rounds, run))
                return 2;
    return 0;
}
