/* Several programs opening one port at the same moment, past a stale lock
   file: each round exactly one gets the port, and while it holds it its
   lock file is in place, so that programs honouring only lock files stay
   off. $LOCK_RACE_ROUNDS sets the number of rounds. */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "pty_fixture.h"

namespace {

const int kDefaultRounds = 3000;
const int kOpeners = 3;

int Rounds()
{
    const char *rounds = getenv("LOCK_RACE_ROUNDS");
    return rounds != nullptr && *rounds != '\0' ? atoi(rounds) : kDefaultRounds;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string LockText(long pid)
{
    char text[24]; /* any long, its newline and the end */
    snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

/* Above the kernel's limit, so that no process can have it: a lock of a
   process long gone, however many processes the rounds start. */
long ImpossiblePid()
{
    long limit = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> limit;
    return limit + 1;
}

/* The openers are children that stay for every round: each round they
   leave one barrier together, try the port, answer '1' (opened) or '0',
   and on release close what they got and answer 'c'. */
struct Shared {
    pthread_barrier_t start;
    bool stop;
};

struct Opener {
    pid_t pid;
    int answer;
    int release;
};

void OpenerLoop(Shared *shared, const std::string &port, int answer, int release)
{
    for (;;) {
        pthread_barrier_wait(&shared->start);
        if (shared->stop)
            _exit(0);
        HANDLE handle =
            CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        char byte = handle != INVALID_HANDLE_VALUE ? '1' : '0';
        if (write(answer, &byte, 1) != 1 || read(release, &byte, 1) != 1)
            _exit(2);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (write(answer, "c", 1) != 1)
            _exit(2);
    }
}

/* What the rounds came to. */
struct Tally {
    int noWinner = 0;
    int severalWinners = 0;
    int winnerWithoutItsLock = 0;
    int filesLeft = 0;
};

class LockRaceTest : public PtyTest {
protected:
    void SetUp() override
    {
        PtyTest::SetUp();
        void *memory =
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, memory);
        shared = static_cast<Shared *>(memory);
        pthread_barrierattr_t shareable;
        pthread_barrierattr_init(&shareable);
        pthread_barrierattr_setpshared(&shareable, PTHREAD_PROCESS_SHARED);
        ASSERT_EQ(0, pthread_barrier_init(&shared->start, &shareable, kOpeners + 1));
        pthread_barrierattr_destroy(&shareable);
        shared->stop = false;
        for (int i = 0; i < kOpeners; ++i) {
            int answer[2];
            int release[2];
            ASSERT_EQ(0, pipe2(answer, O_CLOEXEC));
            ASSERT_EQ(0, pipe2(release, O_CLOEXEC));
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0)
                OpenerLoop(shared, PortName(kPort), answer[1], release[0]);
            close(answer[1]);
            close(release[0]);
            openers.push_back(Opener{pid, answer[0], release[1]});
        }
    }

    void TearDown() override
    {
        if (shared != nullptr) {
            shared->stop = true;
            pthread_barrier_wait(&shared->start);
            for (const Opener &opener : openers) {
                waitpid(opener.pid, nullptr, 0);
                close(opener.answer);
                close(opener.release);
            }
            pthread_barrier_destroy(&shared->start);
            munmap(shared, sizeof(Shared));
        }
        PtyTest::TearDown();
    }

    /* One round: the stale lock, the openers let go at once, the verdict
       while the winner still holds the port, then everyone released. */
    void Round(Tally *tally)
    {
        alarm(kWatchdogSeconds);
        const std::string lockFile = locks.File(LockNameOf(pty.slavePath()));
        std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << LockText(ImpossiblePid());
        pthread_barrier_wait(&shared->start);

        std::vector<pid_t> winners;
        for (const Opener &opener : openers) {
            char byte = 0;
            ASSERT_EQ(1, read(opener.answer, &byte, 1)) << "opener " << opener.pid << " is gone";
            if (byte == '1')
                winners.push_back(opener.pid);
        }
        if (winners.empty())
            ++tally->noWinner;
        else if (winners.size() > 1)
            ++tally->severalWinners;
        else if (ReadFile(lockFile) != LockText(winners[0]))
            ++tally->winnerWithoutItsLock;

        for (const Opener &opener : openers) {
            char byte = 0;
            ASSERT_EQ(1, write(opener.release, "x", 1));
            ASSERT_EQ(1, read(opener.answer, &byte, 1));
        }
        const std::vector<std::string> left = locks.Names();
        if (!left.empty())
            ++tally->filesLeft;
        for (const std::string &name : left)
            unlink(locks.File(name).c_str());
    }

    Shared *shared = nullptr;
    std::vector<Opener> openers;
};

TEST_F(LockRaceTest, ExactlyOneOpenerHoldsThePortAndItsLockFile)
{
    const int rounds = Rounds();
    Tally tally;
    for (int round = 0; round < rounds && !HasFatalFailure(); ++round)
        Round(&tally);
    printf("lock race: %d rounds of %d openers; no winner %d, several winners %d, winner without its lock "
           "file %d, files left behind %d\n",
           rounds, kOpeners, tally.noWinner, tally.severalWinners, tally.winnerWithoutItsLock,
           tally.filesLeft);
    EXPECT_EQ(0, tally.noWinner);
    EXPECT_EQ(0, tally.severalWinners);
    EXPECT_EQ(0, tally.winnerWithoutItsLock);
    EXPECT_EQ(0, tally.filesLeft);
}

}  // namespace
