/*
 * Builds the named benchmark scenarios from the contender list, and the sessions they run in. A
 * scenario's start function makes a Session: a fresh pseudo-terminal pair and a contender either
 * opened on the slave or left closed. For transfers, a far-end thread drains or feeds the master.
 * The scenario then puts its operation, a list of steps, into the session for the drivers to
 * repeat. Destroying the session stops the far end before the line is closed.
 */
#include "scenario.h"

#include <stdexcept>

namespace {

/* Stops at the first failure: later steps need the earlier ones. */
bool RunAll(const std::vector<Step> &steps)
{
    for (const Step &step : steps)
        if (!step.run())
            return false;
    return true;
}

/* A write to a line whose far end drains it, or a read from one whose far
   end keeps sending: a read finds bytes waiting unless it outruns it. */
Scenario TransferScenario(const ContenderKind &kind, size_t bytes, bool reads)
{
    auto start = [kind, bytes, reads](bool markFarEnd) {
        auto session = std::make_unique<Session>(
            kind.make(), reads ? Session::Mode::OpenAndFed : Session::Mode::OpenAndDrained, markFarEnd);
        Contender &contender = session->contender();
        // The buffer is shared with the step's closure, which outlives this function. It holds 'U'
        // bytes to write, or receives the bytes read.
        auto data = std::make_shared<std::string>(bytes, 'U');
        session->operation = {
            {reads ? contender.readName() : contender.writeName(), [&contender, data, reads] {
                 size_t done = reads ? contender.read(&(*data)[0], data->size())
                                     : contender.write(data->data(), data->size());
                 // Only a full transfer succeeds: a 4096-byte read must get all 4096 bytes in one
                 // contender call.
                 return done == data->size();
             }}};
        return session;
    };
    return {(reads ? "read/" : "write/") + kind.id + "/" + std::to_string(bytes), bytes, start};
}

Scenario CycleScenario(const ContenderKind &kind)
{
    auto start = [kind](bool markFarEnd) {
        auto session = std::make_unique<Session>(kind.make(), Session::Mode::Closed, markFarEnd);
        Contender &contender = session->contender();
        // slavePath is taken once, so every repetition reopens the same slave.
        session->operation = contender.openSteps(session->slavePath());
        for (Step &step : contender.closeSteps())
            session->operation.push_back(std::move(step));
        return session;
    };
    return {"cycle/" + kind.id, 0, start};
}

Scenario StateScenario(const ContenderKind &kind, size_t changeIndex, const std::string &id)
{
    auto start = [kind, changeIndex](bool markFarEnd) {
        auto session = std::make_unique<Session>(kind.make(), Session::Mode::Open, markFarEnd);
        // The change is copied out of a fresh list by index, and at throws when the contender
        // offers fewer changes.
        StateChange change = session->contender().stateChanges().at(changeIndex);
        // The variant flips before each apply, so operations alternate 1, 0, 1, and so on: the
        // changed settings, then back to the first ones.
        auto variant = std::make_shared<int>(0);
        session->operation = {{change.name, [apply = change.apply, variant] {
                                   *variant ^= 1;
                                   return apply(*variant);
                               }}};
        return session;
    };
    return {"state/" + kind.id + "/" + id, 0, start};
}

}  // namespace

Session::Session(std::unique_ptr<Contender> contender, Mode mode, bool markFarEnd)
    : contender_(std::move(contender))
{
    if (!line_.ok())
        throw std::runtime_error("no pseudo-terminal pair: " + line_.error());
    if (mode == Mode::Closed)
        return;
    // After a failed open, the close steps undo whatever part of it succeeded before the throw.
    if (!RunAll(contender_->openSteps(line_.slavePath()))) {
        RunAll(contender_->closeSteps());
        throw std::runtime_error("cannot open and configure " + line_.slavePath());
    }
    open_ = true;
    if (mode == Mode::OpenAndDrained || mode == Mode::OpenAndFed)
        farEnd_ = std::make_unique<FarEnd>(
            line_.master(), mode == Mode::OpenAndDrained ? FarEnd::Role::Drain : FarEnd::Role::Feed,
            markFarEnd);
}

Session::~Session()
{
    // The far end's thread is stopped and joined first, so no drain or feed runs while the close
    // steps run.
    farEnd_.reset();
    if (open_)
        RunAll(contender_->closeSteps());
}

const std::vector<size_t> &WriteSizes()
{
    static const std::vector<size_t> sizes = {1, 5, 64, 4096, 65536};
    return sizes;
}

const std::vector<size_t> &ReadSizes()
{
    static const std::vector<size_t> sizes = {1, 4096};
    return sizes;
}

std::vector<Scenario> AllScenarios()
{
    std::vector<Scenario> scenarios;
    for (const ContenderKind &kind : ContenderKinds())
        for (size_t bytes : WriteSizes())
            scenarios.push_back(TransferScenario(kind, bytes, false));
    for (const ContenderKind &kind : ContenderKinds())
        for (size_t bytes : ReadSizes())
            scenarios.push_back(TransferScenario(kind, bytes, true));
    // Cycle and state scenarios come only from contenders whose open, close and settings calls are
    // their own.
    for (const ContenderKind &kind : ContenderKinds())
        if (kind.ownLineCalls)
            scenarios.push_back(CycleScenario(kind));
    for (const ContenderKind &kind : ContenderKinds()) {
        if (!kind.ownLineCalls)
            continue;
        // A contender made only to learn the ids of its changes; it is never opened.
        std::vector<StateChange> changes = kind.make()->stateChanges();
        for (size_t i = 0; i < changes.size(); ++i)
            scenarios.push_back(StateScenario(kind, i, changes[i].id));
    }
    return scenarios;
}

bool FindScenario(const std::string &name, Scenario *found)
{
    // Each lookup rebuilds the whole list and moves the match out of that temporary.
    for (Scenario &scenario : AllScenarios()) {
        if (scenario.name == name) {
            *found = std::move(scenario);
            return true;
        }
    }
    return false;
}
