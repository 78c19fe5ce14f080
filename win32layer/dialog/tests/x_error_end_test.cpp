/* The end of a program on an X error (run under Xvfb): an error one of
   GDK's traps expects goes by, even when it arrives after the trap was
   popped; any other ends the program through exit(), so that its exit
   handlers run (the serial layer releases its ports there), with one
   line saying why, whichever way the error reaches GDK and whenever. */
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

GdkDisplay *TheDisplay()
{
    return gdk_display_get_default();
}

Display *XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(TheDisplay());
}

void SayExitHandlersRan()
{
    fputs("exit handlers ran\n", stderr);
}

/* Read with no trap pushed: through the handler Xlib calls. */
void FailedRequest()
{
    XMapWindow(XDisplay(), kNoSuchWindow);
    XSync(XDisplay(), False);
}

/* Read while a trap is pushed that does not cover the request: GDK's
   traps put its handler in place of any other until they are popped
   (as when GDK asks the window manager's hints right after another
   client destroyed the window). */
void FailedBeforeATrap()
{
    XMapWindow(XDisplay(), kNoSuchWindow);
    gdk_x11_display_error_trap_push(TheDisplay());
    XSync(XDisplay(), False);
    gdk_x11_display_error_trap_pop_ignored(TheDisplay());
}

/* Exit handlers run last registered first: FailedRequest before
   SayExitHandlersRan. */
void FailedInAnExitHandler()
{
    atexit(FailedRequest);
    exit(0);
}

/* Once a process: GLib takes one log writer. */
class XErrorEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        /* The death test runs in a fresh copy of the program. */
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (gtk_init_check(nullptr, nullptr))
            win32layer::EndWithDisplay(TheDisplay());
    }
    void SetUp() override { ASSERT_NE(TheDisplay(), nullptr); }
};

TEST_F(XErrorEnd, AnErrorATrapExpectsGoesBy)
{
    gdk_x11_display_error_trap_push(TheDisplay());
    XMapWindow(XDisplay(), kNoSuchWindow);
    gdk_x11_display_error_trap_pop_ignored(TheDisplay());
    XSync(XDisplay(), False);
    SUCCEED() << "still running";
}

TEST_F(XErrorEnd, AnyOtherEndsTheProgramThroughItsExitHandlers)
{
    const struct {
        const char *when;
        void (*fail)();
    } cases[] = {
        {"no trap pushed", FailedRequest},
        {"a trap pushed after the request", FailedBeforeATrap},
        {"in an exit handler", FailedInAnExitHandler},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        /* One line, then every exit handler: XMapWindow is request 8. */
        EXPECT_EXIT(
            {
                atexit(SayExitHandlersRan);
                c.fail();
            },
            ::testing::ExitedWithCode(1),
            "(^|\n)[^\n]*: X error on the display [^\n]*: "
            "BadWindow \\(invalid Window parameter\\) \\(request 8\\.0\\)\n"
            "exit handlers ran\n");
    }
}

}  // namespace
