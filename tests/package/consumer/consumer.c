/* A program of someone else's, built against the installed serial
   library: opens COM<port>, sets the line, writes text, closes, and prints
   what each call returned. Exit code 0 when all of it worked. */
#include <serialcom/com.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s PORT TEXT\n", argv[0]);
        return 2;
    }
    int port = atoi(argv[1]);
    unsigned length = (unsigned)strlen(argv[2]);

    int opened = ComOpen(port, 4096, 4096);
    int set = ComSetState(port, COM_BAUD_115200 | COM_DATA_8 | COM_PARITY_NONE | COM_STOP_1);
    int written = ComWrite(port, argv[2], length);
    int closed = ComClose(port);
    printf("ComOpen %d ComSetState %d ComWrite %d ComClose %d\n", opened, set, written, closed);
    return opened == COM_OK && set == COM_OK && written == (int)length && closed == COM_OK ? 0 : 1;
}
