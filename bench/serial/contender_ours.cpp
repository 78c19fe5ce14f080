/* Our library on our termios layer: linked into the benchmark as the
   panel links it, or loaded as the shared library other programs link,
   from this build or as packaged. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "com.h"
#include "contender.h"

namespace {

/* The calls a contender makes, from whichever copy of the library. */
struct ComCalls {
    decltype(&ComOpen) open;
    decltype(&ComClose) close;
    decltype(&ComWrite) write;
    decltype(&ComRead) read;
    decltype(&ComSetState) setState;
};

/* High, so that no real COM number mapping on the machine is in the way. */
constexpr int kPort = 200;
constexpr unsigned kQueueBytes = 4096;

/* The defaults against the same word at 115200 baud; modem lines as told. */
unsigned FastWord(bool dropModemLines)
{
    unsigned word = (COM_DEFAULT_SETTINGS & ~COM_BAUD_MASK) | COM_BAUD_115200;
    if (dropModemLines)
        word = (word & ~(COM_DTR_MASK | COM_RTS_MASK)) | COM_DTR_DISABLE | COM_RTS_DISABLE;
    return word;
}

class OurContender : public Contender {
public:
    explicit OurContender(const ComCalls &calls) : com_(calls) {}

    std::vector<Step> openSteps(const std::string &path) override
    {
        setenv(("SERIAL_COM" + std::to_string(kPort)).c_str(), path.c_str(), 1);
        return {{"ComOpen", [this] { return com_.open(kPort, kQueueBytes, kQueueBytes) == COM_OK; }}};
    }

    std::vector<Step> closeSteps() override
    {
        return {{"ComClose", [this] { return com_.close(kPort) == COM_OK; }}};
    }

    size_t write(const char *data, size_t length) override
    {
        return (size_t)com_.write(kPort, data, (unsigned)length);
    }

    std::string writeName() const override { return "ComWrite"; }

    size_t read(char *buffer, size_t length) override
    {
        return (size_t)com_.read(kPort, buffer, (unsigned)length);
    }

    std::string readName() const override { return "ComRead"; }

    std::vector<StateChange> stateChanges() override
    {
        return {
            {"baud", "ComSetState (baud only)", Toggle(FastWord(false))},
            {"baud-dtr-rts", "ComSetState (baud, DTR and RTS)", Toggle(FastWord(true))},
        };
    }

private:
    std::function<bool(int)> Toggle(unsigned fast)
    {
        return [this, fast](int variant) {
            return com_.setState(kPort, variant ? fast : COM_DEFAULT_SETTINGS) == COM_OK;
        };
    }

    ComCalls com_;
};

/* A libserialcom.so loaded beside the linked-in copy; its port table is
   its own. */
ComCalls LoadedCalls(const char *path)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "serial_bench: cannot load %s: %s\n", path, dlerror());
        exit(2);
    }
    auto find = [library, path](const char *name) {
        void *call = dlsym(library, name);
        if (call == nullptr) {
            fprintf(stderr, "serial_bench: %s has no %s\n", path, name);
            exit(2);
        }
        return call;
    };
    return ComCalls{reinterpret_cast<decltype(&ComOpen)>(find("ComOpen")),
                    reinterpret_cast<decltype(&ComClose)>(find("ComClose")),
                    reinterpret_cast<decltype(&ComWrite)>(find("ComWrite")),
                    reinterpret_cast<decltype(&ComRead)>(find("ComRead")),
                    reinterpret_cast<decltype(&ComSetState)>(find("ComSetState"))};
}

}  // namespace

std::unique_ptr<Contender> MakeOurContender()
{
    return std::make_unique<OurContender>(ComCalls{ComOpen, ComClose, ComWrite, ComRead, ComSetState});
}

/* Loaded once each. */
std::unique_ptr<Contender> MakeSharedLibraryContender()
{
    static const ComCalls calls = LoadedCalls(SERIALCOM_LIBRARY);
    return std::make_unique<OurContender>(calls);
}

std::unique_ptr<Contender> MakePackagedLibraryContender()
{
    const char *path = getenv("SERIALCOM_PACKAGED_LIBRARY");
    if (path == nullptr || *path == '\0')
        return nullptr;
    static const ComCalls calls = LoadedCalls(path);
    return std::make_unique<OurContender>(calls);
}
