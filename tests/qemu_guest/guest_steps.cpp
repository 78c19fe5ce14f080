/* Runs a table of library calls inside a qemu guest and prints each
   call's result and how long it took. Before each case it writes the
   case's number to the scratch register of the UART $GUEST_MARK_TTY
   (e.g. ttyS1), which the 8250 driver leaves alone after probing: in the
   emulator's trace that write marks where the case's requests begin. On
   an arm64 board that UART sits on the PCI bus.
   With $GUEST_MARK_FILE set, it also appends "case <n>" to that file,
   where a chip played inside the guest logs what it is sent.

   Steps, one a line:
     case <n>                      mark case n
     open [port] | close [port]    ComOpen, ComClose (port 1 by default)
     set <word> | write <text>     ComSetState, ComWrite on port 1
     read <n>                      ComRead of up to n bytes on port 1; the
                                   bytes received follow the time, in hex
     read-timeout <ms> | write-timeout <ms>
     write-until-fail <n> <s>      ComWrite of n bytes 'U' until it takes
                                   none, at most s seconds; the time shown
                                   is the longest call's
     say <text>                    a line on /dev/console, for the host
     wait-device <path> <s>        0 once path exists, 1 after s seconds
     wait-gone <path> <s>          0 once path is gone, 1 after s seconds
     locked <name>                 1 when $SERIAL_LOCK_DIR/LCK..<name> exists
     run <command>                 the shell command's exit status
   Output, one a line: <n> <step> = <result> (<ms> ms) [<hex>] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include "com.h"

static const int DEFAULT_PORT = 1;
static const unsigned SCRATCH_OFFSET = 7;
/* Written before the first case and after the last; the driver's probe
   writes 0xa5 and 0x5a. Case numbers stay below both. */
static const unsigned char START_MARK[] = {0xE1, 0x1E};
static const unsigned char END_MARK = 0xFF;
static const long POLL_MS = 50;
/* Lets a chip in the guest log the last request of a case, whose status
   stage may complete before its log line is written, ahead of the next
   case's mark. */
static const useconds_t MARK_SETTLE_US = 20 * 1000;

/* The I/O address of the UART tty (e.g. ttyS1), from sysfs; 0 if unknown. */
static unsigned PortBase(const char *tty)
{
    char path[128];
    snprintf(path, sizeof path, "/sys/class/tty/%s/port", tty);
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return 0;
    unsigned base = 0;
    if (fscanf(file, "%x", &base) != 1)
        base = 0;
    fclose(file);
    return base;
}

/* The scratch register is an I/O port. A PC's program reaches it itself
   (Debian's cloud kernel has no /dev/port); elsewhere the I/O space is
   the kernel's to map, and /dev/port writes it. */
#if defined(__x86_64__) || defined(__i386__)
static bool OpenPort(unsigned address)
{
    return ioperm(address, 1, 1) == 0;
}

static void WritePort(unsigned address, unsigned char value)
{
    outb(value, address);
}
#else
static int g_ports = -1;

static bool OpenPort(unsigned)
{
    g_ports = open("/dev/port", O_WRONLY);
    return g_ports >= 0;
}

static void WritePort(unsigned address, unsigned char value)
{
    if (pwrite(g_ports, &value, 1, (off_t)address) != 1)
        perror("/dev/port");
}
#endif

static long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int PortOf(const char *argument)
{
    return *argument ? atoi(argument) : DEFAULT_PORT;
}

/* The text before the last space, and the number after it. */
static long SplitLast(char *argument)
{
    char *space = strrchr(argument, ' ');
    if (space == NULL)
        return 0;
    *space = '\0';
    return atol(space + 1);
}

static int WriteUntilFail(char *argument, long *longestMs)
{
    static char block[1 << 16];
    long seconds = SplitLast(argument);
    unsigned length = (unsigned)atol(argument);
    if (length > sizeof block)
        length = sizeof block;
    memset(block, 'U', length);
    long until = NowMs() + seconds * 1000;
    int result;
    do {
        long started = NowMs();
        result = ComWrite(DEFAULT_PORT, block, length);
        long took = NowMs() - started;
        if (took > *longestMs)
            *longestMs = took;
    } while (result != 0 && NowMs() < until);
    return result;
}

static const unsigned READ_MAX = 4096;
/* What the last read step received, in hex, for its output line. */
static char g_readHex[2 * READ_MAX + 1];

static int Read(const char *argument)
{
    static char buffer[READ_MAX];
    unsigned length = (unsigned)atol(argument);
    if (length > READ_MAX)
        length = READ_MAX;
    int count = ComRead(DEFAULT_PORT, buffer, length);
    for (int i = 0; i < count; ++i)
        snprintf(g_readHex + 2 * i, 3, "%02x", (unsigned char)buffer[i]);
    return count;
}

static int WaitDevice(char *argument, bool present)
{
    long until = NowMs() + SplitLast(argument) * 1000;
    struct stat status;
    while ((stat(argument, &status) == 0) != present) {
        if (NowMs() >= until)
            return 1;
        usleep(POLL_MS * 1000);
    }
    return 0;
}

static int Say(const char *text)
{
    FILE *console = fopen("/dev/console", "w");
    if (console == NULL)
        return 1;
    fprintf(console, "%s\n", text);
    fclose(console);
    return 0;
}

static int Locked(const char *name)
{
    const char *folder = getenv("SERIAL_LOCK_DIR");
    char path[256];
    snprintf(path, sizeof path, "%s/LCK..%s", folder ? folder : "/var/lock", name);
    return access(path, F_OK) == 0;
}

/* Runs one step; *longestMs is set when the step times calls itself. */
static int RunStep(const char *step, char *argument, long *longestMs)
{
    if (strcmp(step, "open") == 0)
        return ComOpen(PortOf(argument), 4096, 4096);
    if (strcmp(step, "close") == 0)
        return ComClose(PortOf(argument));
    if (strcmp(step, "set") == 0)
        return ComSetState(DEFAULT_PORT, (unsigned)strtoul(argument, NULL, 0));
    if (strcmp(step, "write") == 0)
        return ComWrite(DEFAULT_PORT, argument, (unsigned)strlen(argument));
    if (strcmp(step, "read") == 0)
        return Read(argument);
    if (strcmp(step, "read-timeout") == 0)
        return ComSetReadTimeout(DEFAULT_PORT, (unsigned)atol(argument));
    if (strcmp(step, "write-timeout") == 0)
        return ComSetWriteTimeout(DEFAULT_PORT, (unsigned)atol(argument));
    if (strcmp(step, "write-until-fail") == 0)
        return WriteUntilFail(argument, longestMs);
    if (strcmp(step, "say") == 0)
        return Say(argument);
    if (strcmp(step, "wait-device") == 0)
        return WaitDevice(argument, true);
    if (strcmp(step, "wait-gone") == 0)
        return WaitDevice(argument, false);
    if (strcmp(step, "locked") == 0)
        return Locked(argument);
    if (strcmp(step, "run") == 0)
        return system(argument);
    fprintf(stderr, "unknown step %s\n", step);
    exit(2);
}

/* Appends a mark line to $GUEST_MARK_FILE, when set. */
static void MarkFile(const char *text)
{
    const char *path = getenv("GUEST_MARK_FILE");
    if (path == NULL)
        return;
    usleep(MARK_SETTLE_US);
    FILE *file = fopen(path, "a");
    if (file == NULL)
        return;
    fprintf(file, "%s\n", text);
    fclose(file);
}

int main(int argc, char **argv)
{
    const char *markTty = getenv("GUEST_MARK_TTY");
    if (argc != 2 || markTty == NULL) {
        fprintf(stderr, "usage: GUEST_MARK_TTY=ttySn %s steps-file\n", argv[0]);
        return 2;
    }
    unsigned base = PortBase(markTty);
    if (base == 0 || !OpenPort(base + SCRATCH_OFFSET)) {
        fprintf(stderr, "no I/O port for %s\n", markTty);
        return 2;
    }
    FILE *steps = fopen(argv[1], "r");
    if (steps == NULL) {
        perror(argv[1]);
        return 2;
    }
    for (unsigned char mark : START_MARK)
        WritePort(base + SCRATCH_OFFSET, mark);

    unsigned current = 0;
    char line[256];
    while (fgets(line, sizeof line, steps) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        /* The step as read, before the split below cuts it in two. */
        char shown[sizeof line];
        memcpy(shown, line, strlen(line) + 1);
        char *argument = strchr(line, ' ');
        if (argument != NULL)
            *argument++ = '\0';
        if (strcmp(line, "case") == 0) {
            current = (unsigned)strtoul(argument, NULL, 10);
            WritePort(base + SCRATCH_OFFSET, (unsigned char)current);
            char mark[32];
            snprintf(mark, sizeof mark, "case %u", current);
            MarkFile(mark);
            continue;
        }
        char empty[] = "";
        long longestMs = -1;
        long started = NowMs();
        int result = RunStep(line, argument ? argument : empty, &longestMs);
        long took = longestMs >= 0 ? longestMs : NowMs() - started;
        printf("%u %s = %d (%ld ms)%s%s\n", current, shown, result, took, *g_readHex ? " " : "", g_readHex);
        g_readHex[0] = '\0';
        fflush(stdout);
    }
    WritePort(base + SCRATCH_OFFSET, END_MARK);
    MarkFile("end");
    fclose(steps);
    return 0;
}
