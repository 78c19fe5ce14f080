/* A program of someone else's, built against the installed serial
   library: opens COM<port>, sets the line, sends text as a request, reads
   the reply, closes, and prints what each call returned, then the reply.
   Exit code 0 when all of it worked and a reply came. */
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

    char reply[64];

    int opened = ComOpen(port, 4096, 4096);
    int set = ComSetState(port, COM_BAUD_115200 | COM_DATA_8 | COM_PARITY_NONE | COM_STOP_1);
    int written = ComWrite(port, argv[2], length);
    /* Ends 1000 ms (ComOpen's read timeout) after the last byte of the
       reply, or with a full buffer. */
    int received = ComRead(port, reply, sizeof reply - 1);
    int closed = ComClose(port);
    reply[received] = '\0';
    printf("ComOpen %d ComSetState %d ComWrite %d ComRead %d ComClose %d\n%s\n", opened, set, written,
           received, closed, reply);
    return opened == COM_OK && set == COM_OK && written == (int)length && received > 0 && closed == COM_OK
               ? 0
               : 1;
}
