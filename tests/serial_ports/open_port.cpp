/* The layer's open of one port, for the tests in Python that put the
   library and the port check before the same lock folder:

     open_port N

   waits for a line on stdin (the test's go, once it knows our process
   id), opens COMN as the panel does, prints "opened" or "refused" and
   GetLastError, and holds the port until stdin ends. */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 2 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: open_port N\n");
        return 2;
    }
    char go[16];
    if (fgets(go, sizeof go, stdin) == NULL)
        return 2;
    const std::string name = std::string("\\\\.\\COM") + argv[1];
    HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (port == INVALID_HANDLE_VALUE) {
        printf("refused %lu\n", (unsigned long)GetLastError());
        return 0;
    }
    printf("opened\n");
    fflush(stdout);
    while (getchar() != EOF)
        continue;
    CloseHandle(port);
    return 0;
}
