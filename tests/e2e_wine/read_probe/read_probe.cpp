/*
 * ComRead through the platform's ReadFile, under read timeouts given one
 * line at a time on stdin, so that a test can play the far end of the
 * port in between. Answers each line with one line.
 *
 *   read <interval> <multiplier> <constant> <length>
 *       sets the port's read timeouts, says "reading", calls ComRead and
 *       says "<count> <ms from the call to its return> <bytes in hex>"
 *   quit
 *
 * Usage: read_probe <port>; the port is opened with ComOpen first, and
 * "open <result>" is the first line.
 */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "com_table.h"

static void Say(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
}

static bool SetReadTimeouts(int port, DWORD interval, DWORD multiplier, DWORD constant)
{
    COMMTIMEOUTS timeouts = {};
    GetCommTimeouts(g_comHandle[port], &timeouts);
    timeouts.ReadIntervalTimeout = interval;
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = constant;
    return SetCommTimeouts(g_comHandle[port], &timeouts) != 0;
}

static void TimedRead(int port, unsigned length)
{
    std::vector<char> buffer(length + 1);
    Say("reading\n");
    DWORD start = GetTickCount();
    int count = ComRead(port, buffer.data(), length);
    DWORD elapsed = GetTickCount() - start;
    Say("%d %lu ", count, (unsigned long)elapsed);
    for (int i = 0; i < count; ++i)
        Say("%02x", (unsigned char)buffer[(size_t)i]);
    Say("\n");
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: read_probe PORT\n");
        return 2;
    }
    int port = atoi(argv[1]);
    int opened = ComOpen(port, 4096, 4096);
    Say("open %d\n", opened);
    if (opened != COM_OK)
        return 1;
    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        unsigned long interval, multiplier, constant;
        unsigned length;
        if (sscanf(line, "read %lu %lu %lu %u", &interval, &multiplier, &constant, &length) == 4 &&
            length > 0 && length <= 65536) {
            if (SetReadTimeouts(port, interval, multiplier, constant))
                TimedRead(port, length);
            else
                Say("error SetCommTimeouts %lu\n", (unsigned long)GetLastError());
        } else if (strncmp(line, "quit", 4) == 0) {
            break;
        } else {
            Say("error unknown command\n");
        }
    }
    ComClose(port);
    return 0;
}
