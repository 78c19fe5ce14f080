/* Lock files are made whole under a temporary name nobody can know
   beforehand (mkostemp), so that no reader sees one half written and no
   file planted in the shared folder stands in our way, and then put in
   place: a free name with link(2), which fails on an existing name; a
   stale lock by rename(2) over it, never by unlinking it first. An
   opener replaces a stale lock only while it holds flock on that very
   file and after checking that the name still leads to it: a second
   opener that found the same stale file either finds it locked or,
   once it gets the lock, the name leading to the first one's live
   lock. So of any number of openers one takes the lock, and no fresh
   lock is ever taken for the stale one and deleted. */
#include "uucp_lock.h"

#include "lock_file_pid.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32layer {

static const char DEFAULT_LOCK_DIR[] = "/var/lock";
static const char DEVICE_DIR[] = "/dev/";
static const char LOCK_PREFIX[] = "LCK..";

/* Looks at the lock file again before giving up: another program may
   make its own in between, or be replacing a stale one. */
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

/* Opens name's file for reading: 0, or ENOENT when there is none, or
   another errno when it is not a regular file we may read. Neither links
   nor anything but a regular file are opened: a pipe, a device or a
   link another user left there is no lock file we can read. */
static int OpenLockFile(int dir, const char *name, int *fd)
{
    struct stat status;
    if (fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EPERM;
    *fd = openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (*fd < 0)
        return errno;
    if (fstat(*fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(*fd);
        return EPERM;
    }
    return 0;
}

/* The process the open lock file names, 0 for none; -1 when unreadable. */
static pid_t LockFileOwner(int fd)
{
    char content[LOCK_FILE_READ_MAX];
    ssize_t length = pread(fd, content, sizeof content, 0);
    return length < 0 ? -1 : LockFilePid(content, (size_t)length);
}

static bool HeldHere(const char *name)
{
    for (const HeldLock &held : g_held)
        if (held.owner == getpid() && strcmp(held.name, name) == 0)
            return true;
    return false;
}

static bool IsLive(pid_t owner, const char *name)
{
    if (owner < 0)
        return true;
    if (owner == 0)
        return false;
    /* Our own id in a lock we do not hold: a process before us had it. */
    if (owner == getpid())
        return HeldHere(name);
    return kill(owner, 0) == 0 || errno == EPERM;
}

/* Whether fd is still the file name leads to. */
static bool StillNamed(int dir, const char *name, int fd)
{
    struct stat named;
    struct stat opened;
    return fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

/* Our lock file under a fresh temporary name in folder (dir's path),
   whose path is left in temporary; an errno when none can be made. */
static int MakeTemporary(const char *folder, char *temporary, size_t size)
{
    int length = snprintf(temporary, size, "%s/LTMP.XXXXXX", folder);
    if (length < 0 || (size_t)length >= size)
        return ENAMETOOLONG;
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0)
        return errno;
    char text[16];
    length = snprintf(text, sizeof text, "%10ld\n", (long)getpid());
    /* Readable by every program that honours it, whatever the umask. */
    bool whole = fchmod(fd, 0644) == 0 && write(fd, text, (size_t)length) == length;
    if (close(fd) != 0 || !whole) {
        unlink(temporary);
        return EIO;
    }
    return 0;
}

/* The temporary file's name in its folder. */
static const char *TemporaryName(const char *temporary)
{
    return strrchr(temporary, '/') + 1;
}

/* What one look at the lock file came to. */
enum TakeStep { TAKEN, BUSY, LOOK_AGAIN, NO_LOCK };

/* Puts the temporary file in place of a stale lock (fd, flocked by us)
   or at a free name (fd -1). */
static TakeStep PutInPlace(int dir, const char *name, int fd, const char *temporary)
{
    const char *base = TemporaryName(temporary);
    if (fd < 0) {
        if (linkat(dir, base, dir, name, 0) != 0)
            return errno == EEXIST ? LOOK_AGAIN : NO_LOCK;
        unlinkat(dir, base, 0);
        return TAKEN;
    }
    if (!StillNamed(dir, name, fd))
        return LOOK_AGAIN;
    /* Refused where the stale file is another user's in a sticky folder. */
    return renameat(dir, base, dir, name) == 0 ? TAKEN : NO_LOCK;
}

static TakeStep TakeStepAt(int dir, const char *folder, const char *name, char *temporary, size_t size)
{
    int fd = -1;
    int opened = OpenLockFile(dir, name, &fd);
    if (opened != 0 && opened != ENOENT)
        return BUSY;
    if (fd >= 0) {
        /* Another opener is replacing it. */
        bool replacing = flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (replacing || IsLive(LockFileOwner(fd), name)) {
            close(fd);
            return replacing ? LOOK_AGAIN : BUSY;
        }
    }
    TakeStep step = NO_LOCK;
    if (*temporary != '\0' || MakeTemporary(folder, temporary, size) == 0)
        step = PutInPlace(dir, name, fd, temporary);
    if (fd >= 0)
        close(fd);
    return step;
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
    const char *folder = LockDir();
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return true;
    char temporary[PATH_MAX] = "";
    TakeStep step = LOOK_AGAIN;
    for (int attempt = 0; attempt < TAKE_ATTEMPTS && step == LOOK_AGAIN; ++attempt)
        step = TakeStepAt(dir, folder, name, temporary, sizeof temporary);
    if (*temporary != '\0' && step != TAKEN)
        unlinkat(dir, TemporaryName(temporary), 0);
    if (step == TAKEN) {
        *lock = Remember(dir, name);
        return true;
    }
    close(dir);
    if (step == NO_LOCK)
        return true;
    errno = EBUSY;
    return false;
}

void UucpLockDrop(int lock)
{
    if (lock < 0 || lock >= HELD_LOCKS_MAX || g_held[lock].owner == 0)
        return;
    HeldLock &held = g_held[lock];
    /* Only the process that made it, and only while it is still ours:
       a program that took it for stale may have put its own there. */
    int fd = -1;
    if (held.owner == getpid() && OpenLockFile(held.dir, held.name, &fd) == 0) {
        if (LockFileOwner(fd) == getpid())
            unlinkat(held.dir, held.name, 0);
        close(fd);
    }
    close(held.dir);
    held.owner = 0;
}

}  // namespace win32layer
