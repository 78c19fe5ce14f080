/* Opening and closing devices: CreateFileA, SetupComm, CloseHandle, and
   at the end of the process the handles still open, as the system closes
   them on Windows. A device in use by another program, whichever of the
   three Linux conventions it follows, is refused with EBUSY
   (ERROR_ACCESS_DENIED). */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "comm_error.h"
#include "comm_slots.h"
#include "device_path.h"
#include "uucp_lock.h"

namespace win32layer {

/* Record of a fresh handle before the kernel's part is overlaid. Linux
   raises DTR and RTS when a port opens, hence "enable". */
static DCB FreshDcb(void)
{
    DCB dcb = {};
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return dcb;
}

static int OpenFlags(DWORD access)
{
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (access & GENERIC_WRITE)
        return flags | ((access & GENERIC_READ) ? O_RDWR : O_WRONLY);
    return flags | O_RDONLY;
}

/* Closing drops the advisory lock with the descriptor. TIOCEXCL is
   cleared by hand: on a pseudo-terminal whose master stays open it
   outlives every descriptor of the slave. */
static void CloseDevice(int fd, bool exclusive)
{
    if (exclusive)
        ioctl(fd, TIOCNXCL);
    close(fd);
}

/* -1 with errno errnum, fd closed. */
static int Refuse(int fd, bool exclusive, int errnum)
{
    CloseDevice(fd, exclusive);
    errno = errnum;
    return -1;
}

/* Whether another program holds the device through TIOCEXCL: 1 or 0,
   -1 with errno when asking failed. A kernel that cannot say (ENOTTY
   before Linux 3.8, ENOSYS under qemu-user) is taken as saying no. That
   stays safe against other programs: by now the lock file and the
   advisory lock are ours, so a program keeping either has been refused;
   one keeping only TIOCEXCL made our open(2) fail with EBUSY already,
   unless we are root, the one opener TIOCEXCL lets through; and our own
   TIOCEXCL follows, keeping later openers out. Only root, on such a
   kernel, can come to share a line with a program that holds it through
   TIOCEXCL alone. */
static int HeldExclusively(int fd)
{
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0)
        return exclusive != 0;
    return errno == ENOTTY || errno == ENOSYS ? 0 : -1;
}

/* A device file opened for us alone, in raw mode; -1 with errno when it
   is missing, held by someone else (EBUSY) or not a terminal (ENOTTY).
   Two conventions keep other programs out, and each is checked before
   we touch the device: the advisory lock, and TIOCEXCL, which refuses
   other opens except root's, so root learns of it only by asking. The
   lock comes first: TIOCEXCL belongs to the device, not to our
   descriptor, and must not be touched on a device someone else holds. */
static int OpenDevice(const char *path, DWORD access, LineRecord *line)
{
    int fd;
    do
        fd = open(path, OpenFlags(access));
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return Refuse(fd, false, errno == EWOULDBLOCK ? EBUSY : errno);
    int held = HeldExclusively(fd);
    if (held != 0)
        return Refuse(fd, false, held < 0 ? errno : EBUSY);
    LineRecord current;
    if (!LineRead(fd, &current) || ioctl(fd, TIOCEXCL) != 0)
        return Refuse(fd, false, errno);
    *line = LineMadeRaw(current);
    if (!LineWrite(fd, *line))
        return Refuse(fd, true, errno);
    return fd;
}

static HANDLE OpenFailed(int errnum)
{
    CommFailErrno(errnum);
    return INVALID_HANDLE_VALUE;
}

static void ReleaseSlot(CommSlot *slot)
{
    CloseDevice(slot->fd, true);
    UucpLockDrop(slot->lock);
    CommSlotRelease(slot);
}

/* A forked child inherits the table but not the devices: TIOCEXCL and
   the lock file stay its parent's. */
static void ReleaseIfOurs(CommSlot *slot)
{
    if (slot->owner == getpid())
        ReleaseSlot(slot);
}

static void ReleaseAllAtExit(void)
{
    CommSlotForEachOpen(ReleaseIfOurs);
}

static void RegisterExitRelease(void)
{
    static bool registered;
    if (!registered)
        registered = atexit(ReleaseAllAtExit) == 0;
}

}  // namespace win32layer

using namespace win32layer;

/* Communication devices are never shared, so shareMode is not consulted:
   every open is exclusive. The device is reached by its real path, the
   one its lock file is named after. */
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE templateFile)
{
    (void)shareMode;
    (void)security;
    (void)flags;
    (void)templateFile;
    unsigned port = DevicePortFromName(name);
    if (port == 0)
        return OpenFailed(ENOENT);
    if (creation != OPEN_EXISTING)
        return OpenFailed(EINVAL);

    char fallback[sizeof "/dev/ttyS255"];
    char device[PATH_MAX];
    if (realpath(DevicePathOfPort(port, fallback, sizeof fallback), device) == NULL)
        return OpenFailed(errno);
    int lock;
    if (!UucpLockTake(device, &lock))
        return OpenFailed(errno);
    LineRecord line;
    int fd = OpenDevice(device, access, &line);
    if (fd < 0) {
        int errnum = errno;
        UucpLockDrop(lock);
        return OpenFailed(errnum);
    }

    HANDLE handle;
    CommSlot *slot = CommSlotClaim(&handle);
    if (slot == nullptr) {
        CloseDevice(fd, true);
        UucpLockDrop(lock);
        return OpenFailed(EMFILE);
    }
    RegisterExitRelease();
    slot->owner = getpid();
    slot->fd = fd;
    slot->lock = lock;
    slot->line = line;
    slot->dcb = FreshDcb();
    return handle;
}

/* The kernel sizes its own buffers; the request is only checked. */
BOOL WINAPI SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue)
{
    (void)inQueue;
    (void)outQueue;
    return CommSlotFind(file) != nullptr;
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    CommSlot *slot = CommSlotFind(object);
    if (slot == nullptr)
        return FALSE;
    ReleaseSlot(slot);
    return TRUE;
}
