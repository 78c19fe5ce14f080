/*
 * Opens a pseudo-terminal master, grants and unlocks its slave, and records the slave's path. On a
 * failing step it keeps that step's name with errno's text and leaves master_ at -1. The
 * destructor and closeMaster share one close that resets master_, so a second close does nothing.
 */
#include "pty_pair.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

PtyPair::PtyPair(int masterFlags)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | masterFlags);
    char name[128];
    // The chain stops at the first step that fails, so errno still holds that call's code when the
    // message is built.
    const char *failed = master < 0                             ? "posix_openpt"
                         : grantpt(master) != 0                 ? "grantpt"
                         : unlockpt(master) != 0                ? "unlockpt"
                         : ptsname_r(master, name, sizeof name) ? "ptsname_r"
                                                                : nullptr;
    if (failed != nullptr) {
        error_ = std::string(failed) + ": " + strerror(errno);
        if (master >= 0)
            close(master);
        return;
    }
    master_ = master;
    slavePath_ = name;
}

PtyPair::~PtyPair()
{
    closeMaster();
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}
