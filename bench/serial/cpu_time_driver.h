/* CPU time of the calling thread per write or read call (user and system,
   from CLOCK_THREAD_CPUTIME_ID): time spent waiting for the far end is not
   in it. The contenders of a size run in alternating blocks on one thread,
   A B C, then B C A, ..., so that other load falls on all of them alike.
   One process is one run; the report takes its interval over several
   runs, whose order of sizes and contenders each start elsewhere. */
#ifndef CPU_TIME_DRIVER_H
#define CPU_TIME_DRIVER_H

#include <string>
#include <vector>

/* Prints one JSON line per write and read scenario of the given contender
   ids: {"scenario", "run", "operations_per_block", "cpu_ns": [ns per call,
   one per round]}; round i of every contender of a size ran side by side.
   run (1, 2, ...) numbers the process and turns where the sizes and the
   contenders' order start. 0 on success, 2 when a scenario is unknown,
   its line cannot be made ready or a call fails. */
int RunCpuTimeDriver(const std::vector<std::string> &contenderIds, int rounds, int run);

#endif
