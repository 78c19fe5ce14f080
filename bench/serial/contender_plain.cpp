/* Plain system calls: the floor that any library on termios stands on.
   Blocking write(2) and read(2), or the timed write and read on a
   non-blocking descriptor. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "contender.h"
#include "timed_calls.h"

namespace {

constexpr int kTimeoutMs = 1000; /* like ours */

// When makeRaw is set, the current settings become raw 8-bit with one stop bit, no RTS/CTS, modem
// status ignored and the receiver on. Both speeds are then applied at once. The baud toggles pass
// false so that only the speed changes.
bool SetSpeed(int fd, speed_t speed, bool makeRaw)
{
    termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return false;
    if (makeRaw) {
        cfmakeraw(&tio);
        // cfmakeraw leaves the stop-bit and RTS/CTS flags as they were, so they are cleared here.
        tio.c_cflag &= ~(CSTOPB | CRTSCTS);
        tio.c_cflag |= CLOCAL | CREAD;
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

class PlainContender : public Contender {
public:
    explicit PlainContender(bool timed) : timed_(timed) {}

    ~PlainContender() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    std::vector<Step> openSteps(const std::string &path) override
    {
        return {
            {"open",
             [this, path] {
                 // The timed contender opens non-blocking so its helpers can wait in poll with a
                 // timeout. O_NOCTTY keeps the slave from becoming the controlling terminal.
                 int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (timed_ ? O_NONBLOCK : 0);
                 fd_ = ::open(path.c_str(), flags);
                 return fd_ >= 0;
             }},
            {"tcgetattr+cfmakeraw+tcsetattr", [this] { return SetSpeed(fd_, B9600, true); }},
        };
    }

    std::vector<Step> closeSteps() override
    {
        return {{"close", [this] {
                     // fd_ is cleared before close, so the destructor never closes the descriptor
                     // a second time, even after a failed close.
                     int fd = fd_;
                     fd_ = -1;
                     return ::close(fd) == 0;
                 }}};
    }

    size_t write(const char *data, size_t length) override
    {
        if (timed_)
            return TimedWrite(fd_, data, length, kTimeoutMs);
        ssize_t n = ::write(fd_, data, length);
        return n > 0 ? (size_t)n : 0;
    }

    std::string writeName() const override { return timed_ ? "write(2)+poll(2)" : "write(2)"; }

    size_t read(char *buffer, size_t length) override
    {
        if (timed_)
            return TimedRead(fd_, buffer, length, kTimeoutMs);
        // A blocking read returns only what has arrived so far, so reads repeat until the buffer
        // is full. End of file or an error stops the loop with the bytes already gathered.
        size_t done = 0;
        while (done < length) {
            ssize_t n = ::read(fd_, buffer + done, length - done);
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        return done;
    }

    std::string readName() const override { return timed_ ? "poll(2)+read(2)" : "read(2)"; }

    std::vector<StateChange> stateChanges() override
    {
        return {{"baud", "tcgetattr+tcsetattr",
                 [this](int variant) { return SetSpeed(fd_, variant ? B115200 : B9600, false); }}};
    }

private:
    // Fixed at construction; it chooses the open flags and whether the poll-based helpers are
    // used.
    const bool timed_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<Contender> MakePlainContender()
{
    return std::make_unique<PlainContender>(false);
}

std::unique_ptr<Contender> MakePlainTimedContender()
{
    return std::make_unique<PlainContender>(true);
}
