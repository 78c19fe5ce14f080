/* The window functions on a real display (run under Xvfb): dialogs from
   the panel's compiled resources, the message queue, control text. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "resource.h"
#include "resource_fixture.h"
#include "window_records.h"

using namespace win32layer;

namespace {

// One call of the dialog procedure, as RecordingProc received it.
struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every call to RecordingProc, in order. SetUp clears it, and tests clear it again before a step
// whose calls they count.
std::vector<Received> g_received;

// Records each message and returns 0 for all of them.
INT_PTR CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_received.push_back({window, message, wParam, lParam});
    return 0;
}

// Registers the panel's compiled resources as a module for each test and destroys, in TearDown,
// every dialog Create made.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        res_ = LoadPanelResources();
        instance_ = RegisterModule(res_.data(), res_.size());
        g_received.clear();
    }
    void TearDown() override
    {
        // Each DestroyWindow sends WM_DESTROY to RecordingProc; SetUp clears that record before
        // the next test.
        for (HWND dialog : open_)
            DestroyWindow(dialog);
        /* Drop whatever quit request the tests left behind. */
        PostQuitMessage(0);
        MSG msg;
        // GetMessageA returns 0 on the quit. Whatever was queued ahead of it is read and dropped,
        // so none of it reaches the next test.
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        }
    }
    // Builds the panel's "DIALOG1" template with no owner. initParam reaches the procedure as the
    // lParam of WM_INITDIALOG. Only a dialog that was actually created is remembered for TearDown.
    HWND Create(LPARAM initParam = 0)
    {
        HWND dialog = CreateDialogParamA(instance_, "DIALOG1", nullptr, RecordingProc, initParam);
        if (dialog != nullptr)
            open_.push_back(dialog);
        return dialog;
    }
    /* The next message, pumping GTK until it comes. */
    MSG Next()
    {
        MSG msg = {};
        // A result of 0 (quit) or -1 (error) is flagged but does not stop the test.
        EXPECT_GT(GetMessageA(&msg, nullptr, 0, 0), 0);
        return msg;
    }
    // The GTK widget behind a control id, used to click or read it as a user would.
    GtkWidget *Widget(HWND dialog, int id) { return FindControl(AsDialog(dialog), id)->widget; }

    std::vector<uint8_t> res_;
    HINSTANCE instance_ = nullptr;
    std::vector<HWND> open_;
};

// Every case fails before a window exists, so the procedure never hears a message.
TEST_F(Dialogs, RefusesWhatItCannotBuild)
{
    // The image minus its last 8 bytes is a distinct image, so it gets its own instance handle.
    std::vector<uint8_t> truncated(res_.begin(), res_.end() - 8);
    HINSTANCE truncatedModule = RegisterModule(truncated.data(), truncated.size());
    // The address of a local vector was never returned by RegisterModule, so FindModule cannot
    // know it.
    HINSTANCE unknownModule = reinterpret_cast<HINSTANCE>(&truncated);
    struct Case {
        const char *what;
        HINSTANCE instance;
        const char *name;
    } cases[] = {
        {"unknown instance", unknownModule, "DIALOG1"},      {"no instance", nullptr, "DIALOG1"},
        {"no such template", instance_, "DIALOG9"},          {"a menu is no dialog", instance_, "MENU1"},
        {"truncated resources", truncatedModule, "DIALOG1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CreateDialogParamA(c.instance, c.name, nullptr, RecordingProc, 0), nullptr) << c.what;
    EXPECT_TRUE(g_received.empty());
}

// WM_INITDIALOG is sent inside CreateDialogParamA and is the only call before it returns. Its
// wParam is the IDCANCEL control's handle, and its lParam is the initParam given to Create.
TEST_F(Dialogs, InitDialogComesFirstWithTheFirstTabStop)
{
    HWND dialog = Create(1234);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].window, dialog);
    EXPECT_EQ(g_received[0].message, static_cast<UINT>(WM_INITDIALOG));
    HWND quitButton = FindControl(AsDialog(dialog), IDCANCEL);
    EXPECT_EQ(g_received[0].wParam, reinterpret_cast<WPARAM>(quitButton));
    EXPECT_EQ(g_received[0].lParam, 1234);
    EXPECT_TRUE(gtk_widget_get_visible(AsDialog(dialog)->window)); /* WS_VISIBLE */
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(AsDialog(dialog)->window)));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(AsDialog(dialog)->window)), "Kelvara");
}

// A button click, a menu item and the close box each post a WM_COMMAND. GetMessageA reads them in
// the order the actions happened, and only DispatchMessageA passes each one to the procedure.
TEST_F(Dialogs, ClicksMenuAndCloseBoxBecomeCommands)
{
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    HWND abc = FindControl(AsDialog(dialog), IDC_SEND_ABC);
    gtk_button_clicked(GTK_BUTTON(Widget(dialog, IDC_SEND_ABC)));
    // The window's child is a layout. The children of its first row are menu items, and the first
    // of them is activated.
    GtkWidget *layout = gtk_bin_get_child(GTK_BIN(AsDialog(dialog)->window));
    GList *rows = gtk_container_get_children(GTK_CONTAINER(layout));
    GList *menuItems = gtk_container_get_children(GTK_CONTAINER(rows->data));
    gtk_menu_item_activate(GTK_MENU_ITEM(menuItems->data));
    // gtk_container_get_children returns a new list for the caller to free. The widgets themselves
    // are not freed.
    g_list_free(menuItems);
    g_list_free(rows);
    gtk_window_close(GTK_WINDOW(AsDialog(dialog)->window)); /* delivered from an idle handler */

    // A button's command carries its control's handle in lParam, and the menu item's carries 0.
    // The close box is reported as IDCANCEL with the cancel control's handle.
    struct Expected {
        WPARAM wParam;
        LPARAM lParam;
    } expected[] = {
        {MAKEWPARAM(IDC_SEND_ABC, 0), reinterpret_cast<LPARAM>(abc)},
        {MAKEWPARAM(IDCANCEL, 0), 0},
        {MAKEWPARAM(IDCANCEL, 0),
         reinterpret_cast<LPARAM>(static_cast<HWND>(FindControl(AsDialog(dialog), IDCANCEL)))},
    };
    for (const Expected &e : expected) {
        MSG msg = Next();
        EXPECT_EQ(msg.hwnd, dialog);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
        EXPECT_EQ(msg.wParam, e.wParam);
        EXPECT_EQ(msg.lParam, e.lParam);
        // Cleared so that the size check counts only this dispatch.
        g_received.clear();
        DispatchMessageA(&msg);
        ASSERT_EQ(g_received.size(), 1u);
        EXPECT_EQ(g_received[0].wParam, e.wParam);
    }
    /* The close box leaves closing to the dialog procedure. */
    EXPECT_NE(AsDialog(dialog), nullptr);
    EXPECT_NE(AsDialog(dialog)->window, nullptr);
}

// The quit is posted before the click, yet the click's WM_COMMAND comes first. The quit is
// returned only when nothing else is waiting: GetMessageA then returns 0, with the exit code in
// wParam and no window.
TEST_F(Dialogs, QuitComesAfterWhatWasPostedBeforeIt)
{
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    PostQuitMessage(7);
    gtk_button_clicked(GTK_BUTTON(Widget(dialog, IDC_SEND_A)));
    MSG msg = Next();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.hwnd, nullptr);
}

TEST_F(Dialogs, StatusTextInCodePage932)
{
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    const char status[] = "\x92\xCA\x90M\x8AJ\x8En [=0]"; /* 通信開始 [=0] */
    // WM_SETTEXT converts the code page 932 text to UTF-8 for the GTK entry, and WM_GETTEXT
    // converts it back.
    EXPECT_TRUE(SendDlgItemMessageA(dialog, IDC_STATUS, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(status)));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget(dialog, IDC_STATUS))), "通信開始 [=0]");

    char back[64];
    EXPECT_EQ(
        SendDlgItemMessageA(dialog, IDC_STATUS, WM_GETTEXT, sizeof back, reinterpret_cast<LPARAM>(back)),
        static_cast<LRESULT>(strlen(status)));
    EXPECT_STREQ(back, status);
    // A buffer of 4 holds 3 bytes plus the terminator. The first character is 2 bytes and the next
    // takes 2 more, so only 2 bytes are copied and 2 is returned.
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_STATUS, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(back)), 2);
    EXPECT_STREQ(back, "\x92\xCA");

    // A lead byte with nothing after it shows as U+FFFD in the entry.
    EXPECT_TRUE(SendDlgItemMessageA(dialog, IDC_STATUS, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("a\x82")));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget(dialog, IDC_STATUS))), "a\xEF\xBF\xBD");
    // A null lParam clears the text and still succeeds.
    EXPECT_TRUE(SendDlgItemMessageA(dialog, IDC_STATUS, WM_SETTEXT, 0, 0));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget(dialog, IDC_STATUS))), "");

    // An unknown control id or a null dialog gives 0.
    EXPECT_EQ(SendDlgItemMessageA(dialog, 9999, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
    EXPECT_EQ(SendDlgItemMessageA(nullptr, IDC_STATUS, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
    // The button shows the GTK form "_Quit", but WM_GETTEXT returns the text as it was set, '&'
    // included: 5 bytes.
    EXPECT_TRUE(SendDlgItemMessageA(dialog, IDCANCEL, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("&Quit")));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(Widget(dialog, IDCANCEL))), "_Quit");
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDCANCEL, WM_GETTEXT, sizeof back, reinterpret_cast<LPARAM>(back)),
              5);
    EXPECT_STREQ(back, "&Quit");
}

// DestroyWindow sends WM_DESTROY at once. After that the handle is unknown to every entry point,
// and the click queued for the dialog is dropped, so the next message is the quit.
TEST_F(Dialogs, DestroyWindowSendsDestroyAndForgetsTheHandle)
{
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    gtk_button_clicked(GTK_BUTTON(Widget(dialog, IDC_SEND_A))); /* left queued */
    g_received.clear();
    // Forgotten here so that TearDown does not destroy the dialog a second time.
    open_.clear();
    EXPECT_TRUE(DestroyWindow(dialog));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, static_cast<UINT>(WM_DESTROY));

    EXPECT_FALSE(DestroyWindow(dialog));
    EXPECT_FALSE(ShowWindow(dialog, SW_SHOWNORMAL));
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_STATUS, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
    PostQuitMessage(3);
    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0) << "the queued click went with the dialog";
    EXPECT_EQ(msg.wParam, 3u);
}

// Its line in stderr shows that exit handlers ran after the layer's own message.
void SayExitHandlersRan()
{
    fputs("exit handlers ran\n", stderr);
}

TEST_F(Dialogs, WindowDestroyedUnderTheDialogEndsTheProgramThroughItsExitHandlers)
{
    /* As when another X client destroys the window: not as the user's
       quit, but with one line, then the exit handlers (the serial layer
       releases its ports there). */
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    // Destroying the GTK window behind the layer's back must end the child with code 1: the
    // layer's line first, then the exit handlers.
    EXPECT_EXIT(
        {
            atexit(SayExitHandlersRan);
            gtk_widget_destroy(AsDialog(dialog)->window);
        },
        ::testing::ExitedWithCode(1),
        "(^|\n)[^\n]*: its window was destroyed by another program\nexit handlers ran\n");
}

// A pointer the layer never handed out, or a null one, is refused: FALSE, 0, or -1 from
// GetMessageA, which also refuses a null MSG pointer.
TEST_F(Dialogs, UnknownHandlesAreRefused)
{
    int notAWindow = 0;
    HWND bogus = reinterpret_cast<HWND>(&notAWindow);
    EXPECT_FALSE(ShowWindow(bogus, SW_SHOWNORMAL));
    EXPECT_FALSE(DestroyWindow(bogus));
    EXPECT_FALSE(SetForegroundWindow(bogus));
    EXPECT_FALSE(SetForegroundWindow(nullptr));
    MSG msg = {};
    msg.hwnd = bogus;
    msg.message = WM_COMMAND;
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(GetMessageA(&msg, bogus, 0, 0), -1);
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
}

// ShowWindow returns whether the window was visible before the call: TRUE when the visible dialog
// is hidden, FALSE when the hidden one is shown.
TEST_F(Dialogs, ShowWindowReportsThePreviousState)
{
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(ShowWindow(dialog, SW_HIDE));
    EXPECT_FALSE(gtk_widget_get_visible(AsDialog(dialog)->window));
    EXPECT_FALSE(ShowWindow(dialog, SW_SHOWNORMAL));
    EXPECT_TRUE(gtk_widget_get_visible(AsDialog(dialog)->window));
}

/* The foreground once the X server has moved the focus to window (no
   window manager here), or whatever it is after ten seconds. */
HWND WaitForForeground(HWND window)
{
    // Runs GLib's main context without blocking until the foreground matches or the deadline
    // passes, so a focus change that never comes costs ten seconds, not a hang.
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (GetForegroundWindow() != window && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return GetForegroundWindow();
}

TEST_F(Dialogs, ForegroundHandleIsOursOrAKnownForeignWindow)
{
    HWND dialog = Create();
    ASSERT_NE(dialog, nullptr);
    // SetForegroundWindow succeeding does not mean the focus has moved; the wait confirms it.
    EXPECT_TRUE(SetForegroundWindow(dialog));
    EXPECT_EQ(WaitForForeground(dialog), dialog);
}

// Each new dialog, and each show after a hide, moves the foreground to that dialog.
TEST_F(Dialogs, EveryShowTakesTheForeground)
{
    /* The panel's template has DS_SETFOREGROUND. */
    HWND first = Create();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WaitForForeground(first), first);
    HWND second = Create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitForForeground(second), second);
    ShowWindow(first, SW_HIDE);
    ShowWindow(first, SW_SHOWNORMAL);
    EXPECT_EQ(WaitForForeground(first), first);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest runs first and removes gtest's flags from argv before GTK parses its own.
    // Without a display, the program fails once instead of in every test.
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no display: run under Xvfb\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
