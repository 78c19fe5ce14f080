/* GetLastError and SetLastError. Only the serial calls set the code,
   hence its place beside them. */
#include <windows.h>

static thread_local DWORD g_lastError = ERROR_SUCCESS;

DWORD WINAPI GetLastError(void)
{
    return g_lastError;
}

void WINAPI SetLastError(DWORD code)
{
    g_lastError = code;
}
