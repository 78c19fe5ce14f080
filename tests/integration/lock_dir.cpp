/*
 * Gives each test its own lock folder. The constructor makes a fresh folder under /tmp and points
 * SERIAL_LOCK_DIR at it. The destructor clears that variable, unlinks every entry Names finds and
 * removes the folder. LockNameOf builds the lock file names the tests look for in it.
 */
#include "lock_dir.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

LockDir::LockDir()
{
    // mkdtemp replaces the six X's in place, so the array must be writable and must end in exactly
    // those six characters.
    char folder[] = "/tmp/com-locks-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "no temporary lock folder: " << strerror(errno);
        return;
    }
    path_ = folder;
    setenv("SERIAL_LOCK_DIR", path_.c_str(), 1);
}

LockDir::~LockDir()
{
    // The variable is cleared even when mkdtemp failed, because the constructor returns before
    // setting it only in that case.
    unsetenv("SERIAL_LOCK_DIR");
    if (path_.empty())
        return;
    for (const std::string &name : Names())
        unlink(File(name).c_str());
    rmdir(path_.c_str());
}

std::string LockDir::File(const std::string &name) const
{
    return path_ + "/" + name;
}

std::vector<std::string> LockDir::Names() const
{
    std::vector<std::string> names;
    DIR *folder = opendir(path_.c_str());
    while (folder != nullptr) {
        errno = 0;
        dirent *entry = readdir(folder);
        if (entry == nullptr) {
            /* An unreadable folder is no empty one. */
            if (errno != 0)
                ADD_FAILURE() << "reading " << path_ << ": " << strerror(errno);
            break;
        }
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    if (folder != nullptr)
        closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string LockNameOf(const std::string &device)
{
    // rfind with position 0 only tests for a "/dev/" prefix: /dev/ttyUSB0 gives LCK..ttyUSB0,
    // while a path outside /dev loses only its first character, so /tmp/x gives LCK..tmp_x.
    std::string name = device.substr(device.rfind("/dev/", 0) == 0 ? 5 : 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}
