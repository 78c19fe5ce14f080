/* What one benchmark measures: a contender on a fresh pseudo-terminal, made
   ready as the scenario needs, and the steps that form one operation. */
#ifndef SCENARIO_H
#define SCENARIO_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contender.h"
#include "far_end.h"
#include "pty_pair.h"

/* A prepared line; closing and stopping happen when it goes. */
class Session {
public:
    /* Drained: the far end reads all that comes; fed: it keeps sending. */
    enum class Mode { Closed, Open, OpenAndDrained, OpenAndFed };

    Session(std::unique_ptr<Contender> contender, Mode mode, bool markFarEnd);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Contender &contender() { return *contender_; }
    const std::string &slavePath() const { return line_.slavePath(); }

    /* Set by the scenario: the steps of one operation. */
    std::vector<Step> operation;

private:
    PtyPair line_;
    std::unique_ptr<Contender> contender_;
    std::unique_ptr<FarEnd> farEnd_;
    bool open_ = false;
};

struct Scenario {
    /* write/<contender>/<bytes>, read/<contender>/<bytes>, cycle/<contender>,
       state/<contender>/<change>, with the ContenderKind ids */
    std::string name;
    size_t bytesPerOperation;
    /* Throws std::runtime_error when the line cannot be made ready. */
    std::function<std::unique_ptr<Session>(bool markFarEnd)> start;
};

/* Write sizes of the throughput comparison. */
const std::vector<size_t> &WriteSizes();
/* Read sizes: one byte, and a line's worth (a pseudo-terminal's reader
   holds 4 KiB). */
const std::vector<size_t> &ReadSizes();

std::vector<Scenario> AllScenarios();

/* false when there is no scenario of that name. */
bool FindScenario(const std::string &name, Scenario *found);

#endif
