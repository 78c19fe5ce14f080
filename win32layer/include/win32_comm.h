/* Communications functions and records (win32layer/comm). */
#ifndef WIN32LAYER_COMM_H
#define WIN32LAYER_COMM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;
typedef struct OVERLAPPED *LPOVERLAPPED;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2

#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_TOGGLE 3

/*
 * Line settings of a serial device.
 *
 * On Linux (win32layer/comm) the line holds BaudRate (the fifteen standard
 * rates 110 to 256000), ByteSize (5 to 8), Parity, StopBits, fParity
 * (INPCK; PARMRK, on with or without it, marks the bytes received with
 * an error),
 * fOutxCtsFlow (CRTSCTS), fOutX/fInX (IXON/IXOFF), XonChar and XoffChar;
 * fDtrControl and fRtsControl drive DTR and RTS. ONE5STOPBITS is taken
 * only with 5 data bits and TWOSTOPBITS only with 6 to 8, as on a UART.
 * DTR handshake keeps DTR up and RTS toggle keeps RTS down: neither is
 * driven per send. fErrorChar and ErrorChar are kept with the handle and
 * govern ReadFile: with fParity, a byte received with a parity error
 * reaches the reader as ErrorChar when fErrorChar is set, as it came when
 * not. Linux marks a framing error as it marks a parity error, so such a
 * byte is replaced too; a break gives the reader no byte. This holds
 * where the driver tells the kernel which bytes came with an error.
 * fOutxDsrFlow, fDsrSensitivity, fTXContinueOnXoff, fNull, fAbortOnError,
 * XonLim, XoffLim, EofChar and EvtChar have no termios equivalent: they
 * are kept with the handle and read back by GetCommState, but Linux does
 * not enforce them. A pseudo-terminal always runs 8 data bits without
 * parity, whatever is set, and GetCommState reports what the device holds.
 */
typedef struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} DCB, *LPDCB;

/* Millisecond timeouts of a serial device. */
typedef struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

/*
 * Device names are "\\.\COM1" to "\\.\COM256". On Linux COM<n> is
 * /dev/ttyS<n-1> unless the environment variable SERIAL_COM<n> names
 * another device (SERIAL_COM1=/dev/ttyUSB0, a /dev/serial/by-id name, or a
 * pseudo-terminal), read at each CreateFileA.
 *
 * A device is always opened exclusively, against other processes and
 * root too. CreateFileA refuses a device that another program holds by
 * any of the Linux conventions: an advisory lock (flock), TIOCEXCL, or a
 * live UUCP lock file. While the handle is open it holds all three: the
 * lock, TIOCEXCL, and the lock file LCK..<name> in the folder named by
 * the environment variable SERIAL_LOCK_DIR (default /var/lock), where
 * that folder is writable; without it where not. <name> is the device's
 * real path below /dev with '/' turned into '_' (LCK..ttyUSB0 also for
 * its /dev/serial/by-id name, LCK..pts_3 for /dev/pts/3); the file holds
 * the process id as ten right-aligned digits and a newline. CloseHandle
 * releases all three. So does the end of the process (exit, a return
 * from main) for every handle it still holds, as Windows does with a
 * process's handles; a process killed by a signal leaves TIOCEXCL on a
 * pseudo-terminal whose master stays open, and a stale lock file. The
 * layer installs no signal handler: a program's own handler that ends it
 * through exit (as the panel's does for SIGINT, SIGTERM, SIGHUP) releases
 * them. A lock
 * file whose process is gone, or that holds no process id, is stale: it
 * does not block and is replaced.
 *
 * A failing call records why for GetLastError, with the code Windows
 * gives for the same case: ERROR_FILE_NOT_FOUND (no such device),
 * ERROR_ACCESS_DENIED (no permission, or in use), ERROR_INVALID_FUNCTION
 * (not a terminal), ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER (a
 * record the device cannot take, a missing pointer), ERROR_GEN_FAILURE
 * (the device hung up or failed). WriteFile returns TRUE with the count
 * taken when its timeout runs out, as on Windows; on a hang-up it returns
 * FALSE with the count taken. ReadFile follows the read timeouts as a
 * Windows port does for a handle without overlapped I/O (read_loop.h has
 * the rules): TRUE with the count received when they end the read; on a
 * hang-up FALSE with the count received before it. It waits in poll(2),
 * never spinning. The line is raw both ways: every byte 0x00 to 0xFF
 * passes unchanged, except XON and XOFF received with fOutX set, which
 * the line takes as flow control. The layer is meant for one thread, like
 * the library above it.
 */
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE templateFile);
BOOL WINAPI SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
BOOL WINAPI GetCommState(HANDLE file, LPDCB dcb);
BOOL WINAPI SetCommState(HANDLE file, LPDCB dcb);
BOOL WINAPI GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL WINAPI SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE object);

#ifdef __cplusplus
}
#endif

#endif
