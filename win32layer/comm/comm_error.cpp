/* errno to Win32 codes: what Windows answers for the same situation on a
   COM port. A port held by someone else is EBUSY here and "access
   denied" there, as Windows answers a second open. */
#include "comm_error.h"

#include <errno.h>

namespace win32layer {

struct ErrnoCode {
    int errnum;
    DWORD code;
};

static const ErrnoCode ERRNO_CODES[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENODEV, ERROR_FILE_NOT_FOUND},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    /* Windows answers an open of a folder with "access denied". */
    {EISDIR, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    /* A device that does not take terminal requests: Windows answers a
       request a driver does not know with "incorrect function". */
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    /* A line that hung up or a device that went away. */
    {EIO, ERROR_GEN_FAILURE},
    {EPIPE, ERROR_GEN_FAILURE},
};

DWORD CommErrorFromErrno(int errnum)
{
    for (const ErrnoCode &entry : ERRNO_CODES)
        if (entry.errnum == errnum)
            return entry.code;
    return ERROR_GEN_FAILURE;
}

BOOL CommFail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

BOOL CommFailErrno(int errnum)
{
    return CommFail(CommErrorFromErrno(errnum));
}

}  // namespace win32layer
