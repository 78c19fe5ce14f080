/*
 * Records the panel's window calls in one function-local static State, which Reset() replaces
 * whole; the accessors hand out references into it.
 */
#include "fake_window.h"

namespace FakeWindow {
namespace {

struct State {
    std::vector<ItemMessage> itemMessages;
    std::vector<int> quitCodes;
};

State &S()
{
    static State state;
    return state;
}

}  // namespace

void Reset()
{
    S() = State{};
}
const std::vector<ItemMessage> &ItemMessages()
{
    return S().itemMessages;
}
const std::vector<int> &QuitCodes()
{
    return S().quitCodes;
}

}  // namespace FakeWindow

using namespace FakeWindow;

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    ItemMessage sent{dialog, id, message, wParam, {}};
    // Only WM_SETTEXT's lParam is read, as a C string copied into the record; zero leaves text
    // empty.
    if (message == WM_SETTEXT && lParam != 0)
        sent.text = reinterpret_cast<const char *>(lParam);
    S().itemMessages.push_back(sent);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode)
{
    S().quitCodes.push_back(exitCode);
}
