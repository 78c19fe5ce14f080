/* Exclusive use against other programs, whichever convention they keep:
   the advisory lock, TIOCEXCL, UUCP lock files. Each other program is a
   process of its own; ours runs as root or as nobody. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "other_process.h"
#include "pty_fixture.h"

namespace {

enum class Convention { Flock, Tiocexcl, LockFile, StaleLockFile };

const char *ConventionName(Convention convention)
{
    switch (convention) {
    case Convention::Flock: return "flock";
    case Convention::Tiocexcl: return "tiocexcl";
    case Convention::LockFile: return "lock_file";
    case Convention::StaleLockFile: return "stale_lock_file";
    }
    return "?";
}

std::string LockText(pid_t pid)
{
    char text[16];
    snprintf(text, sizeof text, "%10ld\n", (long)pid);
    return text;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

/* A process id that no process has any more. */
pid_t GonePid()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

/* What a lock-file-honouring program makes of a lock file. */
std::string HonouredLock(const std::string &path)
{
    std::string text = ReadFile(path);
    if (text.empty())
        return "no lock";
    long pid = atol(text.c_str());
    bool live = pid > 0 && (kill((pid_t)pid, 0) == 0 || errno == EPERM);
    return std::string(live ? "live" : "stale") + " lock of " + std::to_string(pid);
}

class ExclusiveTest : public PtyTest {
protected:
    void SetUp() override
    {
        PtyTest::SetUp();
        /* A folder anyone may change, so that only the rules about the
           lock files decide; and a line that nobody may open. */
        OpenToEveryone(locks.path(), 0777);
        OpenToEveryone(pty.slavePath(), 0666);
    }

    std::string LockFile() const { return locks.File(LockNameOf(pty.slavePath())); }

    /* "mine" when the lock file names the calling process. */
    std::string WhoseLock() const
    {
        return ReadFile(LockFile()) == LockText(getpid()) ? "mine" : HonouredLock(LockFile());
    }

    /* Our side: the library opens the port and keeps it. */
    static std::string TryOpen()
    {
        SetLastError(ERROR_SUCCESS);
        int result = ComOpen(kPort, 4096, 4096);
        if (result == COM_OK)
            return "opened";
        return "ComOpen " + std::to_string(result) + ", GetLastError " + std::to_string(GetLastError());
    }

    /* Other programs holding the line. */
    std::string HoldWithFlock() const
    {
        int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? "held" : ErrnoName(errno);
    }
    std::string HoldWithTiocexcl() const
    {
        int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? "held" : ErrnoName(errno);
    }
    std::string HoldWithLockFile() const
    {
        WriteFile(LockFile(), LockText(getpid()));
        return "held";
    }

    /* Other programs trying a line we hold. */
    std::string FlockAttempt() const
    {
        int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return "open " + ErrnoName(errno);
        return flock(fd, LOCK_EX | LOCK_NB) == 0 ? "locked" : "flock " + ErrnoName(errno);
    }
    std::string PlainOpenAttempt() const
    {
        int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd >= 0 ? "opened" : "open " + ErrnoName(errno);
    }
};

const std::string REFUSED = "ComOpen 3, GetLastError 5";

struct ExclusiveCase {
    Convention convention;
    RunAs we;
    bool weFirst;
};

std::ostream &operator<<(std::ostream &out, const ExclusiveCase &c)
{
    return out << ConventionName(c.convention) << (c.we == RunAs::Root ? "_as_root" : "_as_user")
               << (c.weFirst ? "_we_first" : "_other_first");
}

class ExclusiveOpenTest : public ExclusiveTest, public ::testing::WithParamInterface<ExclusiveCase> {};

/* The other program came first: our open is refused, except past a stale
   lock file, which we replace where the folder lets us. */
TEST_P(ExclusiveOpenTest, OnlyOneProgramHasTheLine)
{
    const ExclusiveCase &c = GetParam();
    if (!c.weFirst) {
        std::unique_ptr<OtherProcess> other;
        switch (c.convention) {
        case Convention::Flock:
            other.reset(new OtherProcess(RunAs::Root, [&] { return HoldWithFlock(); }));
            break;
        case Convention::Tiocexcl:
            other.reset(new OtherProcess(RunAs::Root, [&] { return HoldWithTiocexcl(); }));
            break;
        case Convention::LockFile:
            other.reset(new OtherProcess(RunAs::Root, [&] { return HoldWithLockFile(); }));
            break;
        case Convention::StaleLockFile:
            WriteFile(LockFile(), LockText(GonePid()));
            break;
        }
        ASSERT_TRUE(other == nullptr || other->answer() == "held") << other->answer();
        const std::string lockBefore = ReadFile(LockFile());

        std::string outcome = InOtherProcess(c.we, [&] {
            std::string opened = TryOpen();
            return opened + " | " + WhoseLock();
        });
        if (c.convention == Convention::StaleLockFile) {
            EXPECT_EQ("opened | mine", outcome);
        } else {
            EXPECT_EQ(REFUSED + " | " + HonouredLock(LockFile()), outcome);
            EXPECT_EQ(lockBefore, ReadFile(LockFile())) << "a refused open leaves the lock files alone";
        }
        return;
    }

    /* We came first: the other program's attempt is refused. */
    OtherProcess we(c.we, [] { return TryOpen(); });
    ASSERT_EQ("opened", we.answer());
    switch (c.convention) {
    case Convention::Flock:
        EXPECT_EQ("flock " + ErrnoName(EWOULDBLOCK), InOtherProcess(RunAs::Root, [&] { return FlockAttempt(); }));
        break;
    case Convention::Tiocexcl:
        EXPECT_EQ("open EBUSY", InOtherProcess(RunAs::User, [&] { return PlainOpenAttempt(); }));
        break;
    case Convention::LockFile:
        EXPECT_EQ(LockText(we.pid()), ReadFile(LockFile()));
        EXPECT_EQ("live lock of " + std::to_string(we.pid()),
                  InOtherProcess(RunAs::User, [&] { return HonouredLock(LockFile()); }));
        break;
    case Convention::StaleLockFile: {
        /* A program that clears stale lock files, with the other
           privilege (kill(pid, 0) then answers EPERM for root's lock):
           ours is live and stays. Our own layer is such a program. */
        RunAs other = c.we == RunAs::Root ? RunAs::User : RunAs::Root;
        EXPECT_EQ(REFUSED, InOtherProcess(other, [] { return TryOpen(); }));
        EXPECT_EQ(LockText(we.pid()), ReadFile(LockFile()));
        break;
    }
    }
}

std::vector<ExclusiveCase> AllExclusiveCases()
{
    std::vector<ExclusiveCase> cases;
    for (Convention convention : {Convention::Flock, Convention::Tiocexcl, Convention::LockFile,
                                  Convention::StaleLockFile})
        for (RunAs we : {RunAs::Root, RunAs::User})
            for (bool weFirst : {false, true})
                cases.push_back(ExclusiveCase{convention, we, weFirst});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ExclusiveOpenTest, ::testing::ValuesIn(AllExclusiveCases()),
                         [](const ::testing::TestParamInfo<ExclusiveCase> &info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
