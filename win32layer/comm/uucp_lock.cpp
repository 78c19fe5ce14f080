/* Lock files are made whole under a temporary name and linked into
   place, so that no reader ever sees one half written; link(2) fails on
   an existing name, which makes taking a free lock atomic. */
#include "uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32layer {

static const char DEFAULT_LOCK_DIR[] = "/var/lock";
static const char DEVICE_DIR[] = "/dev/";
static const char LOCK_PREFIX[] = "LCK..";

/* Tries to replace a stale lock before giving up: another program may
   make its own in between. */
static const int TAKE_ATTEMPTS = 3;

/* A lock file of ours, named by its folder and name: a folder handle,
   not a path, so that neither a change of $SERIAL_LOCK_DIR nor of the
   working folder loses it. */
struct HeldLock {
    pid_t owner; /* 0: free; after fork(), the parent's */
    int dir;
    char name[NAME_MAX + 1];
};

/* One per open device at most, and as many devices can be open as
   there are port names. */
enum { HELD_LOCKS_MAX = 256 };
static HeldLock g_held[HELD_LOCKS_MAX];

static const char *LockDir(void)
{
    const char *dir = getenv("SERIAL_LOCK_DIR");
    return dir != NULL && *dir != '\0' ? dir : DEFAULT_LOCK_DIR;
}

static bool LockName(const char *device, char *name, size_t size)
{
    const char *rest = device;
    if (strncmp(rest, DEVICE_DIR, sizeof DEVICE_DIR - 1) == 0)
        rest += sizeof DEVICE_DIR - 1;
    while (*rest == '/')
        ++rest;
    int length = snprintf(name, size, "%s%s", LOCK_PREFIX, rest);
    if (*rest == '\0' || length < 0 || (size_t)length >= size)
        return false;
    for (char *c = name + sizeof LOCK_PREFIX - 1; *c != '\0'; ++c)
        if (*c == '/')
            *c = '_';
    return true;
}

/* Blanks, digits, blanks and nothing else; 0 when it is not so. */
static pid_t PidFromText(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    long pid = 0;
    const char *digits = text;
    for (; *text >= '0' && *text <= '9'; ++text) {
        pid = pid * 10 + (*text - '0');
        if (pid > INT_MAX)
            return 0;
    }
    if (text == digits)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    return *text == '\0' ? (pid_t)pid : 0;
}

/* The process a lock file names: 0 when it names none, -1 (errno set)
   when it cannot be read. */
static pid_t LockOwner(int dir, const char *name)
{
    int fd = openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    char text[32];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length < 0)
        return -1;
    text[length] = '\0';
    return PidFromText(text);
}

static bool HeldHere(const char *name)
{
    for (const HeldLock &held : g_held)
        if (held.owner == getpid() && strcmp(held.name, name) == 0)
            return true;
    return false;
}

enum LockState { LOCK_ABSENT, LOCK_LIVE, LOCK_STALE };

static LockState LockStateOf(int dir, const char *name)
{
    pid_t owner = LockOwner(dir, name);
    if (owner < 0)
        return errno == ENOENT ? LOCK_ABSENT : LOCK_LIVE;
    if (owner == 0)
        return LOCK_STALE;
    /* Our own id in a lock we do not hold: a process before us had it. */
    if (owner == getpid())
        return HeldHere(name) ? LOCK_LIVE : LOCK_STALE;
    return kill(owner, 0) == 0 || errno == EPERM ? LOCK_LIVE : LOCK_STALE;
}

/* 0 when our lock file is in place; EEXIST when another is; any other
   errno when none can be made here. */
static int LinkOurLock(int dir, const char *name)
{
    char temporary[sizeof "LTMP." + 24];
    snprintf(temporary, sizeof temporary, "LTMP.%ld", (long)getpid());
    unlinkat(dir, temporary, 0); /* left by an earlier process with our id */
    int fd = openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    char text[16];
    int length = snprintf(text, sizeof text, "%10ld\n", (long)getpid());
    /* Readable by every program that honours it, whatever the umask. */
    bool whole = fchmod(fd, 0644) == 0 && write(fd, text, (size_t)length) == length;
    int result = whole ? 0 : EIO;
    if (close(fd) != 0)
        result = EIO;
    if (result == 0 && linkat(dir, temporary, dir, name, 0) != 0)
        result = errno;
    unlinkat(dir, temporary, 0);
    return result;
}

/* Takes over dir. UUCP_LOCK_NONE, with the file removed, when the table
   is full. */
static int Remember(int dir, const char *name)
{
    for (int lock = 0; lock < HELD_LOCKS_MAX; ++lock) {
        HeldLock &held = g_held[lock];
        if (held.owner != 0)
            continue;
        held.owner = getpid();
        held.dir = dir;
        snprintf(held.name, sizeof held.name, "%s", name);
        return lock;
    }
    unlinkat(dir, name, 0);
    close(dir);
    return UUCP_LOCK_NONE;
}

bool UucpLockTake(const char *device, int *lock)
{
    *lock = UUCP_LOCK_NONE;
    char name[NAME_MAX + 1];
    if (!LockName(device, name, sizeof name))
        return true;
    int dir = open(LockDir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return true;
    bool live = false;
    for (int attempt = 0; attempt < TAKE_ATTEMPTS; ++attempt) {
        LockState state = LockStateOf(dir, name);
        live = state == LOCK_LIVE;
        if (live || (state == LOCK_STALE && unlinkat(dir, name, 0) != 0 && errno != ENOENT))
            break;
        int made = LinkOurLock(dir, name);
        if (made == 0) {
            *lock = Remember(dir, name);
            return true;
        }
        if (made != EEXIST)
            break;
        live = true; /* another program was quicker; look again */
    }
    close(dir);
    if (live)
        errno = EBUSY;
    return !live;
}

void UucpLockDrop(int lock)
{
    if (lock < 0 || lock >= HELD_LOCKS_MAX || g_held[lock].owner == 0)
        return;
    HeldLock &held = g_held[lock];
    /* Only the process that made it, and only while it is still ours:
       a program that took it for stale may have put its own there. */
    if (held.owner == getpid() && LockOwner(held.dir, held.name) == getpid())
        unlinkat(held.dir, held.name, 0);
    close(held.dir);
    held.owner = 0;
}

}  // namespace win32layer
