/*
 * Runs one test step in a forked child, as root or dropped to nobody, and keeps that child alive
 * until released. The child writes its answer line on one pipe and then blocks reading a second
 * pipe. The parent reads the answer up to its newline and keeps the write end of the release pipe.
 * Release writes 'x' or '_', closes that end and reaps the child. It runs again from the
 * destructor, where the fields already reset to -1 make it do nothing.
 */
#include "other_process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include <gtest/gtest.h>

static const uid_t NOBODY = 65534;
static const gid_t NOGROUP = 65534;
static const int ANSWER_TIMEOUT_MS = 10000;

bool PlaysBothUsers()
{
    return geteuid() == 0;
}

static bool Become(RunAs who)
{
    if (who == RunAs::Root)
        return true;
    // The order matters: supplementary groups and the gid are dropped while still root, since
    // after setuid the process no longer has the right to change them.
    return setgroups(0, nullptr) == 0 && setgid(NOGROUP) == 0 && setuid(NOBODY) == 0;
}

OtherProcess::OtherProcess(RunAs who, const std::function<std::string()> &step)
{
    int answer[2];
    int release[2];
    if (pipe2(answer, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    /* A child that ends with exit() would write out our buffers again. */
    std::cout.flush();
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(answer[0]);
        close(release[1]);
        std::string line = Become(who) ? step() : "could not become nobody";
        line += "\n";
        if (write(answer[1], line.data(), line.size()) < 0)
            _exit(2);
        char how = 0;
        // Only an explicit 'x' leaves through exit(0), which runs the child's exit handlers. End
        // of file, a failed read or any other byte takes _exit(0), which skips them.
        if (read(release[0], &how, 1) == 1 && how == 'x')
            exit(0);
        _exit(0);
    }
    close(answer[1]);
    close(release[0]);
    release_ = release[1];
    // release_ is stored before this check, so on a failed fork the destructor still writes to and
    // closes the release pipe. With pid_ negative, it waits for no child.
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        close(answer[0]);
        return;
    }
    char byte;
    pollfd request = {answer[0], POLLIN, 0};
    // Each byte waits at most ten seconds. The loop also ends at end of file or a read error, so
    // answer_ may be cut short or empty when the child dies or hangs.
    while (poll(&request, 1, ANSWER_TIMEOUT_MS) > 0 && read(answer[0], &byte, 1) == 1 && byte != '\n')
        answer_ += byte;
    close(answer[0]);
}

OtherProcess::~OtherProcess()
{
    Release();
}

void OtherProcess::Release(bool normalExit)
{
    if (release_ >= 0) {
        char how = normalExit ? 'x' : '_';
        if (write(release_, &how, 1) != 1)
            ADD_FAILURE() << "could not release the child";
        close(release_);
        release_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::string InOtherProcess(RunAs who, const std::function<std::string()> &step)
{
    OtherProcess other(who, step);
    return other.answer();
}

void OpenToEveryone(const std::string &path, unsigned mode)
{
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << path << ": " << strerror(errno);
}

std::string ErrnoName(int errnum)
{
    // strerrorname_np gives nullptr for a number it has no name for, and then the number itself is
    // returned, e.g. "9999".
    const char *name = strerrorname_np(errnum);
    return name != nullptr ? name : std::to_string(errnum);
}
