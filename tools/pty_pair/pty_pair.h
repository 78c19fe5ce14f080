/* A pseudo-terminal pair standing in for a serial line: the holder keeps
   the master and plays the far end, a program opens the slave by path. */
#ifndef TOOLS_PTY_PAIR_H
#define TOOLS_PTY_PAIR_H

#include <string>

class PtyPair {
public:
    /* masterFlags are added to the master's open flags (O_NONBLOCK). On
       failure master() is -1 and error() says which step failed. */
    explicit PtyPair(int masterFlags = 0);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string &error() const { return error_; }
    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

    /* The far end goes away: the slave side sees a hang-up. */
    void closeMaster();

private:
    int master_ = -1;
    std::string slavePath_;
    std::string error_;
};

#endif
