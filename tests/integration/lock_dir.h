/* A private lock folder for a test: SERIAL_LOCK_DIR points at a fresh
   temporary folder until destruction, which removes it with whatever it
   holds. Nothing lands in the machine's /var/lock. */
#ifndef TESTS_INTEGRATION_LOCK_DIR_H
#define TESTS_INTEGRATION_LOCK_DIR_H

#include <string>
#include <vector>

class LockDir {
public:
    LockDir();
    ~LockDir();
    LockDir(const LockDir &) = delete;
    LockDir &operator=(const LockDir &) = delete;

    const std::string &path() const { return path_; }
    /* path/name */
    std::string File(const std::string &name) const;
    /* The names in the folder, sorted. */
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

/* The lock file name of a device path below /dev: /dev/pts/3 gives
   LCK..pts_3. */
std::string LockNameOf(const std::string &device);

#endif
