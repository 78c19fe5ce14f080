/* The far end of a pseudo-terminal, on a thread of its own: it drains the
   master as fast as it can, so that a writer on the slave is limited only
   by the write path it uses, or feeds it as fast as the line takes bytes,
   so that a reader on the slave always finds bytes waiting. */
#ifndef FAR_END_H
#define FAR_END_H

#include <thread>

class FarEnd {
public:
    enum class Role { Drain, Feed };

    /* With markThread, the thread announces itself in a syscall trace (see
       syscall_marker.h) so that the counts can leave it out. */
    FarEnd(int master, Role role, bool markThread = false);
    ~FarEnd();
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

private:
    void run();

    int master_;
    Role role_;
    int wake_;
    std::thread thread_;
};

#endif
