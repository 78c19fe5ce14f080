/* GetLastError after each kind of failure a test can bring about, with
   the code Windows gives for the same case. */
#include <fcntl.h>
#include <unistd.h>

#include "other_process.h"
#include "pty_fixture.h"

namespace {

/* A failing CreateFileA: how the port is set up, who opens it, with
   which name and disposition, and the code that must follow. */
struct OpenFailure {
    const char *what;
    // Runs in the test process before the open, which then happens in a process of its own.
    void (*prepare)(PtyPort &pty, int port, const LockDir &scratch);
    RunAs who;
    // With nullptr the port's own name from PortName(kPort) is used; otherwise the name goes to
    // CreateFileA as it is.
    const char *name; /* nullptr: the port's own name */
    DWORD creation;
    DWORD code;
};

class OpenFailureTest : public PtyTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, GetLastErrorSaysWhy)
{
    const OpenFailure &c = GetParam();
    // Only the cases opened as nobody need the test to play both users.
    if (c.who == RunAs::User && !PlaysBothUsers())
        GTEST_SKIP() << "opens as the user nobody: run as root";
    c.prepare(pty, kPort, locks);
    const std::string name = c.name != nullptr ? c.name : PortName(kPort);
    std::string outcome = InOtherProcess(c.who, [&] {
        SetLastError(ERROR_SUCCESS);
        // Share mode 0 and the case's disposition; the code is read at once so that no later call
        // can change it.
        HANDLE opened = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, c.creation, 0, NULL);
        DWORD code = GetLastError();
        return opened == INVALID_HANDLE_VALUE ? std::to_string(code) : "opened";
    });
    // A successful open answers "opened", which never equals a code, so it fails the test.
    EXPECT_EQ(std::to_string(c.code), outcome);
}

void Missing(PtyPort &pty, int port, const LockDir &)
{
    pty.MapTo(port, "/nonexistent/tty-for-com-test");
}
void DevNull(PtyPort &pty, int port, const LockDir &)
{
    pty.MapTo(port, "/dev/null");
}
void RegularFile(PtyPort &pty, int port, const LockDir &scratch)
{
    const std::string path = scratch.File("plain-file");
    // O_EXCL makes the assert fail rather than reuse a file already in the scratch folder.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    pty.MapTo(port, path);
}
void Folder(PtyPort &pty, int port, const LockDir &scratch)
{
    pty.MapTo(port, scratch.path());
}
void RootOnly(PtyPort &pty, int port, const LockDir &)
{
    pty.Map(port);
    // Mode 0600 on the line keeps out the user nobody, who is the one to open it.
    OpenToEveryone(pty.slavePath(), 0600);
}
void InUse(PtyPort &pty, int port, const LockDir &)
{
    pty.Map(port);
    // The test process holds the port through ComOpen, so the open from the other process is the
    // second.
    ASSERT_EQ(COM_OK, ComOpen(port, 4096, 4096));
}
void Mapped(PtyPort &pty, int port, const LockDir &)
{
    pty.Map(port);
}

// ERROR_ACCESS_DENIED covers a folder, a line nobody may open and a line already held; /dev/null
// and a plain file, openable but not lines, give ERROR_INVALID_FUNCTION.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"missing_device", Missing, RunAs::Root, nullptr, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        OpenFailure{"not_a_port_name", Mapped, RunAs::Root, "\\\\.\\COM0", OPEN_EXISTING,
                    ERROR_FILE_NOT_FOUND},
        OpenFailure{"no_permission", RootOnly, RunAs::User, nullptr, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenFailure{"in_use", InUse, RunAs::Root, nullptr, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenFailure{"dev_null", DevNull, RunAs::Root, nullptr, OPEN_EXISTING, ERROR_INVALID_FUNCTION},
        OpenFailure{"regular_file", RegularFile, RunAs::Root, nullptr, OPEN_EXISTING, ERROR_INVALID_FUNCTION},
        OpenFailure{"folder", Folder, RunAs::Root, nullptr, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        OpenFailure{"not_open_existing", Mapped, RunAs::Root, nullptr, 2 /* CREATE_ALWAYS */,
                    ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<OpenFailure> &info) { return info.param.what; });

TEST_F(PtyTest, ARecordTheLineCannotTakeIsAnInvalidParameter)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    DCB dcb = {};
    ASSERT_TRUE(GetCommState(handle, &dcb));
    // A rate outside the standard ones; SetCommState must refuse it with ERROR_INVALID_PARAMETER.
    dcb.BaudRate = 12345;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetCommState(handle, &dcb));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(PtyTest, AMissingRecordIsAnInvalidParameter)
{
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    // Each entry passes NULL where its call needs a record or a buffer.
    const std::vector<std::pair<const char *, BOOL (*)(HANDLE)>> calls = {
        {"GetCommState", [](HANDLE h) { return GetCommState(h, NULL); }},
        {"SetCommState", [](HANDLE h) { return SetCommState(h, NULL); }},
        {"GetCommTimeouts", [](HANDLE h) { return GetCommTimeouts(h, NULL); }},
        {"SetCommTimeouts", [](HANDLE h) { return SetCommTimeouts(h, NULL); }},
        {"WriteFile", [](HANDLE h) { return WriteFile(h, NULL, 1, NULL, NULL); }},
        {"ReadFile", [](HANDLE h) { return ReadFile(h, NULL, 1, NULL, NULL); }},
    };
    for (const auto &call : calls) {
        // Clearing before each call ties the checked code to that call alone.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(call.second(handle)) << call.first;
        EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError()) << call.first;
    }
}

TEST_F(PtyTest, SuccessLeavesTheLastErrorAlone)
{
    // Set before the open, so the open and each later success are all shown to leave it.
    SetLastError(ERROR_GEN_FAILURE);
    ASSERT_NE(INVALID_HANDLE_VALUE, OpenHandle());
    DCB dcb = {};
    EXPECT_TRUE(GetCommState(handle, &dcb));
    EXPECT_TRUE(SetCommState(handle, &dcb));
    EXPECT_TRUE(WriteFile(handle, "x", 1, NULL, NULL));
    EXPECT_EQ((DWORD)ERROR_GEN_FAILURE, GetLastError());
}

}  // namespace
