/* Another program on the same machine, played by a forked child: it runs
   one step, as root or as the ordinary user nobody, answers one line, and
   stays alive (keeping what it opened) until released. */
#ifndef TESTS_INTEGRATION_OTHER_PROCESS_H
#define TESTS_INTEGRATION_OTHER_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>

enum class RunAs { Root, User };

class OtherProcess {
public:
    OtherProcess(RunAs who, const std::function<std::string()> &step);
    ~OtherProcess();
    OtherProcess(const OtherProcess &) = delete;
    OtherProcess &operator=(const OtherProcess &) = delete;

    const std::string &answer() const { return answer_; }
    pid_t pid() const { return pid_; }

    /* The child leaves with exit(0) when normalExit, _exit(0) otherwise,
       and is reaped. */
    void Release(bool normalExit = false);

private:
    pid_t pid_ = -1;
    int release_ = -1;
    std::string answer_;
};

/* Whether children can play root and nobody: only when the tests run as
   root. An ordinary user's run skips the cases that need both. */
bool PlaysBothUsers();

/* The answer of a step run in a child that ends at once. */
std::string InOtherProcess(RunAs who, const std::function<std::string()> &step);

/* Makes path usable by nobody (a pty slave, a folder). */
void OpenToEveryone(const std::string &path, unsigned mode);

/* The name of errno, as "EBUSY". */
std::string ErrnoName(int errnum);

#endif
