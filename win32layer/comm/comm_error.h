/* Why a serial call failed, as the code GetLastError gives. */
#ifndef WIN32LAYER_COMM_COMM_ERROR_H
#define WIN32LAYER_COMM_COMM_ERROR_H

#include <windows.h>

namespace win32layer {

/* The Win32 code for an errno value (the one table of them). */
DWORD CommErrorFromErrno(int errnum);

/* Record code for GetLastError; FALSE, so that a call can end with
   `return CommFail(...)`. */
BOOL CommFail(DWORD code);

/* The same with the code of errnum. */
BOOL CommFailErrno(int errnum);

}  // namespace win32layer

#endif
