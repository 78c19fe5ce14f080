/* Runs a scenario's operation exactly N times, each step announced by a
   marker, for counting tools: system calls under strace, instructions
   under callgrind (which collects inside Contender::write and
   Contender::read only). */
#ifndef COUNTING_DRIVER_H
#define COUNTING_DRIVER_H

#include <string>

/* 0 when every step succeeded, 1 otherwise (the trace is still whole),
   2 when the scenario is unknown or its line cannot be made ready. */
int RunCountingDriver(const std::string &scenarioName, long operations);

#endif
