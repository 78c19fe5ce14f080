/* The end of a program on an X error (run under Xvfb): an error one of
   GDK's traps expects goes by, even when it arrives after the trap was
   popped; any other ends the program through exit(), so that its exit
   handlers run (the serial layer releases its ports there), with one
   line saying why. */
#include <gtest/gtest.h>
/* Xlib's macros (None, Bool) after gtest's names. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

#include "display_loss.h"

namespace {

/* A window id no client was given: every request on it is a BadWindow. */
const Window kNoSuchWindow = 0x1fffff0;

void SayExitHandlersRan()
{
    fputs("exit handlers ran\n", stderr);
}

/* Once a process: GLib takes one log writer. */
class XErrorEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        /* The death test runs in a fresh copy of the program. */
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (gtk_init_check(nullptr, nullptr))
            win32layer::EndWithDisplay(gdk_display_get_default());
    }
    void SetUp() override
    {
        display_ = gdk_display_get_default();
        ASSERT_NE(display_, nullptr);
    }
    Display *XDisplay() { return GDK_DISPLAY_XDISPLAY(display_); }

    GdkDisplay *display_ = nullptr;
};

TEST_F(XErrorEnd, AnErrorATrapExpectsGoesBy)
{
    gdk_x11_display_error_trap_push(display_);
    XMapWindow(XDisplay(), kNoSuchWindow);
    gdk_x11_display_error_trap_pop_ignored(display_);
    XSync(XDisplay(), False);
    SUCCEED() << "still running";
}

TEST_F(XErrorEnd, AnyOtherEndsTheProgramThroughItsExitHandlers)
{
    EXPECT_EXIT(
        {
            atexit(SayExitHandlersRan);
            XMapWindow(XDisplay(), kNoSuchWindow);
            XSync(XDisplay(), False);
        },
        ::testing::ExitedWithCode(1), "X error on the display [^\n]*BadWindow[^\n]*\nexit handlers ran");
}

}  // namespace
