/* Runs the steps of the UART table on COM1 inside the guest and prints
   each call's result. Before each case it writes the case's number to
   the UART's scratch register, which the 8250 driver leaves alone after
   probing: in the emulator's trace that write marks where the case's
   register writes begin.

   Steps, one a line:  case <n> | open | set <word> | write <text> | close
   Output, one a line: <n> <step> = <result> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>

#include "com.h"

static const int PORT = 1;
static const unsigned SCRATCH_OFFSET = 7;
/* Written before the first case and after the last; the driver's probe
   writes 0xa5 and 0x5a. Case numbers stay below both. */
static const unsigned char START_MARK[] = {0xE1, 0x1E};
static const unsigned char END_MARK = 0xFF;

/* The I/O address of the UART behind device, from sysfs; 0 if unknown. */
static unsigned PortBase(const char *device)
{
    const char *name = strrchr(device, '/');
    char path[128];
    snprintf(path, sizeof path, "/sys/class/tty/%s/port", name ? name + 1 : device);
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return 0;
    unsigned base = 0;
    if (fscanf(file, "%x", &base) != 1)
        base = 0;
    fclose(file);
    return base;
}

static int RunStep(const char *step, const char *argument)
{
    if (strcmp(step, "open") == 0)
        return ComOpen(PORT, 4096, 4096);
    if (strcmp(step, "set") == 0)
        return ComSetState(PORT, (unsigned)strtoul(argument, NULL, 0));
    if (strcmp(step, "write") == 0)
        return ComWrite(PORT, argument, (unsigned)strlen(argument));
    if (strcmp(step, "close") == 0)
        return ComClose(PORT);
    fprintf(stderr, "unknown step %s\n", step);
    exit(2);
}

int main(int argc, char **argv)
{
    const char *device = getenv("SERIAL_COM1");
    if (argc != 2 || device == NULL) {
        fprintf(stderr, "usage: SERIAL_COM1=/dev/ttySn %s steps-file\n", argv[0]);
        return 2;
    }
    unsigned base = PortBase(device);
    if (base == 0 || ioperm(base + SCRATCH_OFFSET, 1, 1) != 0) {
        fprintf(stderr, "no I/O port for %s\n", device);
        return 2;
    }
    FILE *steps = fopen(argv[1], "r");
    if (steps == NULL) {
        perror(argv[1]);
        return 2;
    }
    for (unsigned char mark : START_MARK)
        outb(mark, base + SCRATCH_OFFSET);

    unsigned current = 0;
    char line[256];
    while (fgets(line, sizeof line, steps) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        char *argument = strchr(line, ' ');
        if (argument != NULL)
            *argument++ = '\0';
        if (strcmp(line, "case") == 0) {
            current = (unsigned)strtoul(argument, NULL, 10);
            outb((unsigned char)current, base + SCRATCH_OFFSET);
            continue;
        }
        int result = RunStep(line, argument ? argument : "");
        printf("%u %s%s%s = %d\n", current, line, argument ? " " : "", argument ? argument : "", result);
        fflush(stdout);
    }
    outb(END_MARK, base + SCRATCH_OFFSET);
    fclose(steps);
    return 0;
}
