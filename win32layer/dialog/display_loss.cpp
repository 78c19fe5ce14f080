/* GDK ends a program whose display is gone with _exit(): on X11 from its
   Xlib I/O error handler, on Wayland when reading the connection fails.
   Ours come first: an I/O error handler in place of GDK's, and a watch on
   the connection checked ahead of GDK's event source. */
#include "display_loss.h"

#include <glib-unix.h>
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

static gboolean OnHangUp(gint, GIOCondition, gpointer)
{
    EndWithoutDisplay();
    return G_SOURCE_REMOVE;
}

void EndWithDisplay(GdkDisplay *display)
{
    g_displayName = gdk_display_get_name(display);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(OnXConnectionLost);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    /* The hang-up is seen before GDK reads the connection: a main loop
       iteration checks no source below the priority of a ready one. */
    if (GDK_IS_WAYLAND_DISPLAY(display))
        g_unix_fd_add_full(G_PRIORITY_HIGH, wl_display_get_fd(gdk_wayland_display_get_wl_display(display)),
                           static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR), OnHangUp, nullptr, nullptr);
#endif
}

}  // namespace win32layer
