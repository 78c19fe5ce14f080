/* libserialport, the common portable serial library, as a peer. */
#include <libserialport.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "contender.h"

namespace {

constexpr unsigned kTimeoutMs = 1000; /* like ours */

/*
 * libserialport accepts a name only when the part after "/dev/", looked up
 * under /sys/class/tty/, is a symbolic link, which a pseudo-terminal slave
 * has not. A link to the slave, named by a path that climbs out of both
 * /dev and /sys/class/tty, passes that check and opens the slave itself.
 */
class SlaveAlias {
public:
    explicit SlaveAlias(const std::string &slavePath)
    {
        // mkdtemp replaces the trailing XXXXXX in place, so dir holds the created directory's name
        // afterwards.
        char dir[] = "/tmp/serial-bench-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        link_ = dir_ + "/line";
        if (symlink(slavePath.c_str(), link_.c_str()) != 0) {
            // The directory is removed here because a constructor that throws never reaches the
            // destructor.
            rmdir(dir_.c_str());
            throw std::runtime_error("symlink failed");
        }
    }

    ~SlaveAlias()
    {
        unlink(link_.c_str());
        rmdir(dir_.c_str());
    }

    SlaveAlias(const SlaveAlias &) = delete;
    SlaveAlias &operator=(const SlaveAlias &) = delete;

    // With link_ as /tmp/serial-bench-abc123/line, the name is
    // /dev/../../../tmp/serial-bench-abc123/line. The three .. steps climb from /dev, and from
    // /sys/class/tty, to the root, so both lookups end at the link.
    std::string portName() const { return "/dev/../../.." + link_; }

private:
    std::string dir_;
    std::string link_;
};

class LibserialportContender : public Contender {
public:
    // One config is built per contender and applied by sp_set_config on every open, giving the
    // same 9600 8N1 line without flow control as the others.
    LibserialportContender()
    {
        sp_new_config(&config_);
        sp_set_config_baudrate(config_, 9600);
        sp_set_config_bits(config_, 8);
        sp_set_config_parity(config_, SP_PARITY_NONE);
        sp_set_config_stopbits(config_, 1);
        sp_set_config_flowcontrol(config_, SP_FLOWCONTROL_NONE);
    }

    // release closes a port left open when the contender is dropped without its close steps; the
    // config goes after it.
    ~LibserialportContender() override
    {
        release();
        sp_free_config(config_);
    }

    // aliasFor runs when the steps are built, not when they run. Each call to openSteps makes a
    // new link, and replacing alias_ unlinks the previous one.
    std::vector<Step> openSteps(const std::string &path) override
    {
        return {
            {"sp_get_port_by_name",
             [this, name = aliasFor(path)] { return sp_get_port_by_name(name.c_str(), &port_) == SP_OK; }},
            {"sp_open", [this] { return sp_open(port_, SP_MODE_READ_WRITE) == SP_OK; }},
            {"sp_set_config", [this] { return sp_set_config(port_, config_) == SP_OK; }},
        };
    }

    std::vector<Step> closeSteps() override
    {
        return {{"sp_close+sp_free_port", [this] { return release(); }}};
    }

    size_t write(const char *data, size_t length) override
    {
        int n = sp_blocking_write(port_, data, length, kTimeoutMs);
        // Negative libserialport error codes become 0; after a timeout only the bytes taken so far
        // are reported.
        return n > 0 ? (size_t)n : 0;
    }

    std::string writeName() const override { return "sp_blocking_write"; }

    size_t read(char *buffer, size_t length) override
    {
        int n = sp_blocking_read(port_, buffer, length, kTimeoutMs);
        return n > 0 ? (size_t)n : 0;
    }

    std::string readName() const override { return "sp_blocking_read"; }

    std::vector<StateChange> stateChanges() override
    {
        return {{"baud", "sp_set_baudrate",
                 [this](int variant) { return sp_set_baudrate(port_, variant ? 115200 : 9600) == SP_OK; }}};
    }

private:
    std::string aliasFor(const std::string &slavePath)
    {
        alias_ = std::make_unique<SlaveAlias>(slavePath);
        return alias_->portName();
    }

    bool release()
    {
        if (!port_)
            return true;
        bool closed = sp_close(port_) == SP_OK;
        // The port is freed even when sp_close fails, so port_ is null again for the next open.
        sp_free_port(port_);
        port_ = nullptr;
        return closed;
    }

    std::unique_ptr<SlaveAlias> alias_;
    // Set by the first open step and used by every later call.
    sp_port *port_ = nullptr;
    sp_port_config *config_ = nullptr;
};

}  // namespace

std::unique_ptr<Contender> MakeLibserialportContender()
{
    return std::make_unique<LibserialportContender>();
}
