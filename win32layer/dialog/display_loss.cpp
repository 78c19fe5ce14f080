/* GDK ends a program whose display is gone with _exit(): on X11 from its
   Xlib I/O error handler, on Wayland right after the message it logs when
   flushing, reading or dispatching the connection fails. Ours come first:
   an I/O error handler in place of GDK's, and a log writer that ends the
   program on GDK's message once the connection has failed. */
#include "display_loss.h"

#include <poll.h>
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

static void EndWithoutDisplay()
{
    /* Lost once more from an exit handler: exit() must not run twice. */
    static bool ending;
    if (ending)
        _exit(1);
    ending = true;
    fprintf(stderr, "%s: lost the connection to the display %s\n", g_get_prgname(), g_displayName.c_str());
    exit(1);
}

#ifdef GDK_WINDOWING_X11
static int OnXConnectionLost(Display *)
{
    EndWithoutDisplay();
    return 0;
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
/* A failed flush (EPIPE) leaves no error on the display: the hang-up
   of its socket tells. */
static bool ConnectionLost(wl_display *display)
{
    if (wl_display_get_error(display) != 0)
        return true;
    pollfd connection = {wl_display_get_fd(display), POLLIN, 0};
    return poll(&connection, 1, 0) == 1 && (connection.revents & (POLLHUP | POLLERR)) != 0;
}

/* GDK logs through GLib's structured log: its writer sees the message. */
static GLogWriterOutput OnLogMessage(GLogLevelFlags level, const GLogField *fields, gsize count,
                                     gpointer display)
{
    GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
    if (ConnectionLost(static_cast<wl_display *>(display)))
        EndWithoutDisplay();
    return written;
}
#endif

void EndWithDisplay(GdkDisplay *display)
{
    g_displayName = gdk_display_get_name(display);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(OnXConnectionLost);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        g_log_set_writer_func(OnLogMessage, gdk_wayland_display_get_wl_display(display), nullptr);
#endif
}

}  // namespace win32layer
