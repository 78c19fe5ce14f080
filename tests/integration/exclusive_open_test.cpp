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

#include "layer_calls.h"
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
        if (!PlaysBothUsers())
            GTEST_SKIP() << "plays root and the user nobody: run as root";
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

    /* Whether the line carries TIOCEXCL, as root sees it. */
    std::string ExclusiveMark() const
    {
        int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int exclusive = 0;
        std::string mark = fd < 0                                  ? "open " + ErrnoName(errno)
                           : ioctl(fd, TIOCGEXCL, &exclusive) != 0 ? "TIOCGEXCL " + ErrnoName(errno)
                           : exclusive                             ? "marked"
                                                                   : "unmarked";
        if (fd >= 0)
            close(fd);
        return mark;
    }
};

const std::string REFUSED = "ComOpen 3, GetLastError 5";

/* What TIOCGEXCL answers: 0 where the kernel carries it; ENOTTY on a
   kernel older than 3.8, ENOSYS under qemu-user, where it cannot say
   whether the line is held. */
struct ExclusiveCase {
    Convention convention;
    RunAs we;
    bool weFirst;
    int tiocgexclErrno;
};

std::ostream &operator<<(std::ostream &out, const ExclusiveCase &c)
{
    out << ConventionName(c.convention) << (c.we == RunAs::Root ? "_as_root" : "_as_user")
        << (c.weFirst ? "_we_first" : "_other_first");
    if (c.tiocgexclErrno != 0)
        out << "_tiocgexcl_" << ErrnoName(c.tiocgexclErrno);
    return out;
}

/* Only root, who TIOCEXCL lets through, and only where TIOCGEXCL cannot
   tell, comes to share a line held through TIOCEXCL alone: every other
   convention still keeps it out. */
bool SharesTheLine(const ExclusiveCase &c)
{
    return c.convention == Convention::Tiocexcl && c.we == RunAs::Root && c.tiocgexclErrno != 0;
}

class ExclusiveOpenTest : public ExclusiveTest, public ::testing::WithParamInterface<ExclusiveCase> {};

/* The other program came first: our open is refused, except past a stale
   lock file, which we replace where the folder lets us. */
TEST_P(ExclusiveOpenTest, OnlyOneProgramHasTheLine)
{
    const ExclusiveCase &c = GetParam();
    std::unique_ptr<FailingCall> uncarried;
    if (c.tiocgexclErrno != 0)
        uncarried.reset(new FailingCall(KernelCall::Tiocgexcl, c.tiocgexclErrno));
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
        case Convention::StaleLockFile: WriteFile(LockFile(), LockText(GonePid())); break;
        }
        ASSERT_TRUE(other == nullptr || other->answer() == "held") << other->answer();
        const std::string lockBefore = ReadFile(LockFile());

        std::string outcome = InOtherProcess(c.we, [&] {
            std::string opened = TryOpen();
            return opened + " | " + WhoseLock();
        });
        if (c.convention == Convention::StaleLockFile || SharesTheLine(c)) {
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
        EXPECT_EQ("flock " + ErrnoName(EWOULDBLOCK),
                  InOtherProcess(RunAs::Root, [&] { return FlockAttempt(); }));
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
    for (Convention convention :
         {Convention::Flock, Convention::Tiocexcl, Convention::LockFile, Convention::StaleLockFile})
        for (RunAs we : {RunAs::Root, RunAs::User})
            for (bool weFirst : {false, true})
                for (int tiocgexclErrno : {0, ENOTTY, ENOSYS})
                    cases.push_back(ExclusiveCase{convention, we, weFirst, tiocgexclErrno});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ExclusiveOpenTest, ::testing::ValuesIn(AllExclusiveCases()),
                         [](const ::testing::TestParamInfo<ExclusiveCase> &info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

/* A TIOCGEXCL that fails for another reason than not being carried
   refuses the open, the line untouched. */
TEST_F(ExclusiveTest, AFailedAskWhetherTheLineIsHeldRefusesTheOpen)
{
    FailingCall failing(KernelCall::Tiocgexcl, EIO);
    EXPECT_EQ("ComOpen 3, GetLastError 31 | no lock", TryOpen() + " | " + HonouredLock(LockFile()));
    EXPECT_EQ("opened", InOtherProcess(RunAs::User, [&] { return PlainOpenAttempt(); }));
}

/* The lock file: named after the real device, so that a link to it
   shares the lock; holding our id; the only file we leave in the folder;
   gone with CloseHandle. */
struct DeviceRoute {
    const char *what;
    bool throughLink;
};

class LockFileTest : public ExclusiveTest, public ::testing::WithParamInterface<DeviceRoute> {};

TEST_P(LockFileTest, NamedAfterTheRealDeviceAndRemovedOnClose)
{
    const std::string link = locks.File("serial-by-id-line");
    if (GetParam().throughLink) {
        ASSERT_EQ(0, symlink(pty.slavePath().c_str(), link.c_str()));
        pty.MapTo(kPort, link);
    }
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    unlink(link.c_str());
    EXPECT_EQ(std::vector<std::string>{LockNameOf(pty.slavePath())}, locks.Names());
    EXPECT_EQ(LockText(getpid()), ReadFile(LockFile()));

    ASSERT_TRUE(CloseHandle(handle));
    handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(std::vector<std::string>{}, locks.Names());
}

INSTANTIATE_TEST_SUITE_P(Routes, LockFileTest,
                         ::testing::Values(DeviceRoute{"device", false}, DeviceRoute{"symlink", true}),
                         [](const ::testing::TestParamInfo<DeviceRoute> &info) { return info.param.what; });

/* A process that ends with the port still open: at exit the layer
   releases the line as the system would, mark and lock file. _exit runs
   no exit handler: the pty's slave keeps the mark while its master is
   open, and the lock file stays, stale. */
struct ProcessEnd {
    const char *what;
    bool normalExit;
};

class ProcessEndTest : public ExclusiveTest, public ::testing::WithParamInterface<ProcessEnd> {};

TEST_P(ProcessEndTest, OnlyANormalEndReleasesTheLine)
{
    OtherProcess user(RunAs::User, [] { return TryOpen(); });
    ASSERT_EQ("opened", user.answer());
    ASSERT_EQ(std::vector<std::string>{LockNameOf(pty.slavePath())}, locks.Names());
    ASSERT_EQ("marked", ExclusiveMark());
    const bool released = GetParam().normalExit;
    user.Release(released);
    EXPECT_EQ(released ? 0u : 1u, locks.Names().size());
    EXPECT_EQ(released ? "unmarked" : "marked", ExclusiveMark());
    EXPECT_EQ(released ? "opened" : REFUSED, InOtherProcess(RunAs::User, [] { return TryOpen(); }));
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessEndTest,
                         ::testing::Values(ProcessEnd{"exit", true}, ProcessEnd{"_exit", false}),
                         [](const ::testing::TestParamInfo<ProcessEnd> &info) {
                             return std::string(info.param.normalExit ? "exit" : "underscore_exit");
                         });

TEST_F(ExclusiveTest, AForkedChildLeavesItsParentsLockFile)
{
    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    OtherProcess child(RunAs::Root, [] { return std::to_string(ComClose(kPort)); });
    EXPECT_EQ("0", child.answer());
    child.Release(true);
    EXPECT_EQ(LockText(getpid()), ReadFile(LockFile())) << "neither its close nor its exit";
}

TEST_F(ExclusiveTest, AForkedChildsEndLeavesItsParentsLine)
{
    ASSERT_EQ(COM_OK, ComOpen(kPort, 4096, 4096));
    OtherProcess child(RunAs::Root, [] { return std::string("started"); });
    ASSERT_EQ("started", child.answer());
    child.Release(true);
    EXPECT_EQ(LockText(getpid()), ReadFile(LockFile()));
    EXPECT_EQ("marked", ExclusiveMark());
}

/* What is found in the lock file before we open, and what must follow. */
enum class Found { GonePid, Garbage, Empty, OwnPid, InitPid, Unreadable, StaleUndeletable };

struct FoundCase {
    const char *what;
    Found found;
    RunAs we;
    const char *outcome; /* "mine": opened with our lock; "kept": opened, the file as it was */
};

class FoundLockTest : public ExclusiveTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(FoundLockTest, StaleLocksGiveWayLiveOnesRefuse)
{
    const FoundCase &c = GetParam();
    switch (c.found) {
    case Found::GonePid: WriteFile(LockFile(), LockText(GonePid())); break;
    case Found::Garbage: WriteFile(LockFile(), "hello, world\n"); break;
    case Found::Empty: WriteFile(LockFile(), ""); break;
    case Found::OwnPid: break; /* written by the child itself, below */
    case Found::InitPid: WriteFile(LockFile(), LockText(1)); break;
    case Found::Unreadable:
        WriteFile(LockFile(), LockText(1));
        OpenToEveryone(LockFile(), 0600);
        break;
    case Found::StaleUndeletable:
        /* Root's stale file in a sticky folder, as /run/lock is. */
        WriteFile(LockFile(), LockText(GonePid()));
        OpenToEveryone(locks.path(), 01777);
        break;
    }
    const bool ownPid = c.found == Found::OwnPid;
    const std::string before = ReadFile(LockFile());

    std::string outcome = InOtherProcess(c.we, [&] {
        /* An earlier process with our id, as after a restart in a
           container: the id is live, but the lock is not ours. */
        if (ownPid)
            WriteFile(LockFile(), LockText(getpid()));
        std::string opened = TryOpen();
        return opened + " | " + WhoseLock();
    });
    if (std::string(c.outcome) == "mine") {
        EXPECT_EQ("opened | mine", outcome);
    } else if (std::string(c.outcome) == "kept") {
        EXPECT_EQ(0u, outcome.rfind("opened | ", 0)) << outcome;
        EXPECT_EQ(before, ReadFile(LockFile()));
    } else {
        EXPECT_EQ(0u, outcome.rfind(REFUSED, 0)) << outcome;
        EXPECT_EQ(before, ReadFile(LockFile()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, FoundLockTest,
    ::testing::Values(FoundCase{"process_gone", Found::GonePid, RunAs::User, "mine"},
                      FoundCase{"garbage", Found::Garbage, RunAs::Root, "mine"},
                      FoundCase{"empty", Found::Empty, RunAs::Root, "mine"},
                      FoundCase{"own_id_from_an_earlier_process", Found::OwnPid, RunAs::Root, "mine"},
                      FoundCase{"live_process_of_another_user", Found::InitPid, RunAs::User, "refused"},
                      FoundCase{"unreadable", Found::Unreadable, RunAs::User, "refused"},
                      FoundCase{"stale_but_not_ours_to_remove", Found::StaleUndeletable, RunAs::User,
                                "kept"}),
    [](const ::testing::TestParamInfo<FoundCase> &info) { return info.param.what; });

/* Where no lock file can be made, the port opens without one. */
struct LockFolder {
    const char *what;
    const char *mode; /* "missing", or the folder's mode as octal */
};

class LockFolderTest : public ExclusiveTest, public ::testing::WithParamInterface<LockFolder> {};

TEST_P(LockFolderTest, OpensWithoutALockFile)
{
    const std::string folder =
        std::string(GetParam().mode) == "missing" ? locks.File("missing") : locks.path();
    if (folder == locks.path())
        OpenToEveryone(folder, (unsigned)strtoul(GetParam().mode, nullptr, 8));
    setenv("SERIAL_LOCK_DIR", folder.c_str(), 1);
    /* Root writes wherever permissions say no: only nobody shows it. */
    EXPECT_EQ("opened", InOtherProcess(RunAs::User, [] { return TryOpen(); }));
    EXPECT_EQ(std::vector<std::string>{}, locks.Names());
}

INSTANTIATE_TEST_SUITE_P(Folders, LockFolderTest,
                         ::testing::Values(LockFolder{"missing", "missing"},
                                           LockFolder{"not_writable", "0755"}),
                         [](const ::testing::TestParamInfo<LockFolder> &info) { return info.param.what; });

}  // namespace
