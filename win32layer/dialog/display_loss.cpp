/* GDK ends a program whose display is gone with _exit(): on X11 from its
   Xlib I/O error handler, on Wayland right after the message it logs when
   flushing, reading or dispatching the connection fails. It ends one that
   gets an X error none of its error traps expects the same way, right
   after logging the error. Ours come first: an I/O error handler in place
   of GDK's, an X error handler that lets GDK's judge each error, and a log
   writer that ends the program on GDK's message once the connection has
   failed or an error was judged fatal. */
#include "display_loss.h"

#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace win32layer {

static std::string g_displayName;

/* Says why on one line and ends through the exit handlers. */
static void EndWithFailure(const char *format, ...)
{
    /* Failed once more from an exit handler: exit() must not run twice. */
    static bool ending;
    if (ending)
        _exit(1);
    ending = true;
    fprintf(stderr, "%s: ", g_get_prgname());
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fputc('\n', stderr);
    exit(1);
}

static void EndWithoutDisplay()
{
    EndWithFailure("lost the connection to the display %s", g_displayName.c_str());
}

#ifdef GDK_WINDOWING_X11
static int OnXConnectionLost(Display *)
{
    EndWithoutDisplay();
    return 0;
}

/* GDK's handler knows its error traps, including those already popped
   whose errors are still to come, so it alone tells an expected error
   from a fatal one: it logs the fatal ones before its _exit. */
static XErrorHandler g_gdkErrorHandler;
static Display *g_judgedDisplay;
static const XErrorEvent *g_judgedError;

static int OnXError(Display *display, XErrorEvent *error)
{
    g_judgedDisplay = display;
    g_judgedError = error;
    g_gdkErrorHandler(display, error);
    g_judgedError = nullptr;
    return 0;
}

/* No X requests here: the error arrived inside Xlib. The error text comes
   from Xlib's own tables. */
static void EndWithXError(Display *display, const XErrorEvent &error)
{
    char text[128] = "";
    XGetErrorText(display, error.error_code, text, sizeof text);
    EndWithFailure("X error on the display %s: %s (request %d.%d)", g_displayName.c_str(), text,
                   error.request_code, error.minor_code);
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
static wl_display *g_waylandDisplay;

/* A failed flush (EPIPE) leaves no error on the display: the hang-up
   of its socket tells. */
static bool ConnectionLost(wl_display *display)
{
    if (wl_display_get_error(display) != 0)
        return true;
    pollfd connection = {wl_display_get_fd(display), POLLIN, 0};
    return poll(&connection, 1, 0) == 1 && (connection.revents & (POLLHUP | POLLERR)) != 0;
}
#endif

/* GDK logs through GLib's structured log: this writer sees its messages. */
static GLogWriterOutput OnLogMessage(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer)
{
#ifdef GDK_WINDOWING_X11
    /* GDK's several lines about the error give way to our one. */
    if (g_judgedError != nullptr)
        EndWithXError(g_judgedDisplay, *g_judgedError);
#endif
    GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
#ifdef GDK_WINDOWING_WAYLAND
    if (g_waylandDisplay != nullptr && ConnectionLost(g_waylandDisplay))
        EndWithoutDisplay();
#endif
    return written;
}

void EndWithDisplay(GdkDisplay *display)
{
    g_displayName = gdk_display_get_name(display);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(OnXConnectionLost);
        g_gdkErrorHandler = XSetErrorHandler(OnXError);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        g_waylandDisplay = gdk_wayland_display_get_wl_display(display);
#endif
    g_log_set_writer_func(OnLogMessage, nullptr, nullptr);
}

}  // namespace win32layer
