/*
 * Each faked Win32 call goes through Begin first. Begin counts the call, decides from the
 * live-handle set and the failure script whether it succeeds, and appends its record to the call
 * log. The call then fills in its own arguments and, only on success, reads or updates the shared
 * device records. All of this state is one function-local static State, which Reset replaces as a
 * whole.
 */
#include "fake_device.h"

#include <algorithm>
#include <map>
#include <optional>

namespace FakeDevice {
namespace {

/* First handle value handed out; small odd numbers, far from NULL and
   from INVALID_HANDLE_VALUE. */
constexpr uintptr_t FIRST_HANDLE = 0x1001;

// Holds what the test has set up: optional count overrides, where unset means report the real
// count; the bytes waiting to be read; and, per function, the call numbers that fail.
struct Script {
    std::optional<DWORD> written;
    std::optional<DWORD> readCount;
    std::string received; /* not yet read */
    std::map<Fn, std::set<unsigned>> failingCalls;
    std::set<Fn> alwaysFailing;
};

// nextHandle steps by 2 from FIRST_HANDLE, so handles run 0x1001, 0x1003, 0x1005 and so on. counts
// holds the per-function call numbers since Reset.
struct State {
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    Script script;
    std::vector<Call> calls;
    std::map<Fn, unsigned> counts;
    std::set<HANDLE> live;
    uintptr_t nextHandle = FIRST_HANDLE;
};

State &S()
{
    // Built on first use, so the fake needs no setup before the first faked call.
    static State state;
    return state;
}

/* Counts the call, decides whether it succeeds and starts its record. */
Call &Begin(Fn fn, HANDLE handle)
{
    State &s = S();
    // Counting comes before the success check, so a failing call still uses up its number:
    // FailCall(Fn::WriteFile, 2) fails the second WriteFile even if the first one failed too.
    unsigned nth = ++s.counts[fn];
    Call call{};
    call.fn = fn;
    call.handle = handle;
    // CreateFileA has no handle to check. Every other call on a handle not in live fails,
    // including INVALID_HANDLE_VALUE and a handle that is already closed.
    call.handleLive = fn == Fn::CreateFileA || s.live.count(handle) != 0;
    // operator[] inserts an empty set for a function with nothing scripted, and that set matches
    // no call number.
    const std::set<unsigned> &failing = s.script.failingCalls[fn];
    call.succeeded = call.handleLive && !s.script.alwaysFailing.count(fn) && !failing.count(nth);
    s.calls.push_back(call);
    // The returned reference points into calls and stays valid only until the next push_back, so
    // each faked call finishes its record before any other Begin.
    return s.calls.back();
}

}  // namespace

const char *FnName(Fn fn)
{
    switch (fn) {
    case Fn::CreateFileA: return "CreateFileA";
    case Fn::SetupComm: return "SetupComm";
    case Fn::GetCommState: return "GetCommState";
    case Fn::SetCommState: return "SetCommState";
    case Fn::GetCommTimeouts: return "GetCommTimeouts";
    case Fn::SetCommTimeouts: return "SetCommTimeouts";
    case Fn::WriteFile: return "WriteFile";
    case Fn::ReadFile: return "ReadFile";
    case Fn::CloseHandle: return "CloseHandle";
    }
    return "?";
}

void Reset()
{
    // Clears calls, counts, script and live handles, and restarts nextHandle at FIRST_HANDLE.
    S() = State{};
}
void ScriptState(const DCB &dcb)
{
    S().dcb = dcb;
}
void ScriptTimeouts(const COMMTIMEOUTS &timeouts)
{
    S().timeouts = timeouts;
}
void ScriptWritten(DWORD written)
{
    S().script.written = written;
}
void ScriptReceived(const std::string &bytes)
{
    // Appends, so bytes scripted earlier but not yet read are handed out first.
    S().script.received += bytes;
}
void ScriptReadCount(DWORD reported)
{
    S().script.readCount = reported;
}
void FailCall(Fn fn, unsigned nth)
{
    S().script.failingCalls[fn].insert(nth);
}
void FailAlways(Fn fn)
{
    S().script.alwaysFailing.insert(fn);
}

const DCB &DeviceState()
{
    return S().dcb;
}
const COMMTIMEOUTS &DeviceTimeouts()
{
    return S().timeouts;
}

const std::vector<Call> &Calls()
{
    return S().calls;
}

std::vector<Call> CallsOf(Fn fn)
{
    std::vector<Call> selected;
    std::copy_if(S().calls.begin(), S().calls.end(), std::back_inserter(selected),
                 [fn](const Call &call) { return call.fn == fn; });
    return selected;
}

unsigned CallCount(Fn fn)
{
    // operator[] yields 0 for a function never called.
    return S().counts[fn];
}

std::vector<std::string> CallNames()
{
    std::vector<std::string> names;
    for (const Call &call : S().calls)
        names.push_back(FnName(call.fn));
    return names;
}

const std::set<HANDLE> &LiveHandles()
{
    return S().live;
}

}  // namespace FakeDevice

using namespace FakeDevice;

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE templateFile)
{
    // The record keeps INVALID_HANDLE_VALUE unless the call succeeds; a failed CreateFileA also
    // takes no handle value.
    Call &call = Begin(Fn::CreateFileA, INVALID_HANDLE_VALUE);
    call.name = name ? name : "";
    call.access = access;
    call.shareMode = shareMode;
    call.security = security;
    call.creation = creation;
    call.flags = flags;
    call.templateFile = templateFile;
    if (!call.succeeded)
        return INVALID_HANDLE_VALUE;
    call.handle = reinterpret_cast<HANDLE>(S().nextHandle);
    S().nextHandle += 2;
    S().live.insert(call.handle);
    return call.handle;
}

BOOL WINAPI SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue)
{
    Call &call = Begin(Fn::SetupComm, file);
    call.inQueue = inQueue;
    call.outQueue = outQueue;
    return call.succeeded;
}

BOOL WINAPI GetCommState(HANDLE file, LPDCB dcb)
{
    Call &call = Begin(Fn::GetCommState, file);
    if (call.succeeded)
        *dcb = call.dcb = S().dcb;
    return call.succeeded;
}

BOOL WINAPI SetCommState(HANDLE file, LPDCB dcb)
{
    Call &call = Begin(Fn::SetCommState, file);
    // The passed record is logged even when the call fails, but only a success changes the device.
    call.dcb = *dcb;
    if (call.succeeded)
        S().dcb = *dcb;
    return call.succeeded;
}

BOOL WINAPI GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    Call &call = Begin(Fn::GetCommTimeouts, file);
    if (call.succeeded)
        *timeouts = call.timeouts = S().timeouts;
    return call.succeeded;
}

BOOL WINAPI SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts)
{
    Call &call = Begin(Fn::SetCommTimeouts, file);
    call.timeouts = *timeouts;
    if (call.succeeded)
        S().timeouts = *timeouts;
    return call.succeeded;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    Call &call = Begin(Fn::WriteFile, file);
    call.count = count;
    if (data)
        call.bytes.assign(static_cast<const char *>(data), std::min(count, RECORDED_BYTES_MAX));
    call.bufferNull = data == NULL;
    call.countPointerNull = written == NULL;
    call.overlappedNull = overlapped == NULL;
    if (call.succeeded) {
        // Without ScriptWritten the reported count equals count; with it, the scripted value is
        // reported as it stands, even above count.
        call.reported = S().script.written.value_or(count);
        if (written)
            *written = call.reported;
    }
    return call.succeeded;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    Call &call = Begin(Fn::ReadFile, file);
    call.count = count;
    call.bufferNull = buffer == NULL;
    call.countPointerNull = read == NULL;
    call.overlappedNull = overlapped == NULL;
    if (!call.succeeded)
        return FALSE;
    std::string &received = S().script.received;
    // A NULL buffer takes nothing; otherwise the lesser of count and the waiting bytes is taken.
    // Asking for 3 with 5 waiting hands back 3 and leaves 2.
    size_t handed = buffer ? std::min<size_t>(count, received.size()) : 0;
    std::copy_n(received.begin(), handed, static_cast<char *>(buffer));
    call.bytes = received.substr(0, std::min<size_t>(handed, RECORDED_BYTES_MAX));
    received.erase(0, handed);
    // A ScriptReadCount value replaces the count actually handed back.
    call.reported = S().script.readCount.value_or((DWORD)handed);
    if (read)
        *read = call.reported;
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    Call &call = Begin(Fn::CloseHandle, object);
    // Only a successful close removes the handle, so closing it a second time fails in Begin as
    // not live.
    if (call.succeeded)
        S().live.erase(object);
    return call.succeeded;
}
