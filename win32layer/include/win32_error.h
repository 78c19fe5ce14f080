/* The calling thread's last error (GetLastError) and the codes the layer
   records in it. */
#ifndef WIN32LAYER_ERROR_H
#define WIN32LAYER_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_GEN_FAILURE 31L
#define ERROR_INVALID_PARAMETER 87L

/* Set by a failing call, left alone by a successful one. Per thread. */
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);

#ifdef __cplusplus
}
#endif

#endif
