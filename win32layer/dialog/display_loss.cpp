/* GDK ends a program whose display is gone with _exit(): on X11 from its
   Xlib I/O error handler, on Wayland right after the message it logs when
   flushing, reading or dispatching the connection fails. It ends one that
   gets an X error none of its error traps expects the same way, right
   after logging the error (a debug build of GDK logs it with g_error,
   which aborts). That error reaches GDK's X error handler whichever way
   it comes: as the handler Xlib calls, or as the one GDK's error traps
   put in place of any other while they are pushed, so no handler of ours
   would see it then. Ours come first: an I/O error handler in place of
   GDK's, and a log writer that ends the program on GDK's message about
   such an error, or on any message once the Wayland connection failed. */
#include "display_loss.h"

#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace win32layer {

static std::string g_displayName;

void EndWithFailure(const char *format, ...)
{
    /* Failing once more from an exit handler (the display stays gone):
       one line is enough. glibc's exit() called from an exit handler goes
       on with the handlers still to run, so the release still comes. */
    static bool said;
    if (!said) {
        said = true;
        fprintf(stderr, "%s: ", g_get_prgname());
        va_list arguments;
        va_start(arguments, format);
        vfprintf(stderr, format, arguments);
        va_end(arguments);
        fputc('\n', stderr);
    }
    exit(1);
}

[[noreturn]] static void EndWithoutDisplay()
{
    EndWithFailure("lost the connection to the display %s", g_displayName.c_str());
}

#ifdef GDK_WINDOWING_X11
static int OnXConnectionLost(Display *)
{
    EndWithoutDisplay();
}
#endif

/* GDK's message on an X error it ends the program for:
   "The program '<name>' received an X Window System error.\n...
   The error was '<error>'.\n  (Details: serial <n> error_code <n>
   request_code <major> (<extension>) minor_code <minor>) ..." */
static const char GDK_X_ERROR[] = "received an X Window System error.";

static std::string Between(const std::string &text, const char *before, const char *after)
{
    size_t start = text.find(before);
    if (start == std::string::npos)
        return "";
    start += strlen(before);
    size_t end = text.find(after, start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

static void EndWithXError(const std::string &message)
{
    EndWithFailure("X error on the display %s: %s (request %s.%s)", g_displayName.c_str(),
                   Between(message, "The error was '", "'.").c_str(),
                   Between(message, "request_code ", " (").c_str(),
                   Between(message, "minor_code ", ")").c_str());
}

static std::string FieldText(const GLogField *fields, gsize count, const char *key)
{
    for (gsize i = 0; i < count; ++i) {
        if (strcmp(fields[i].key, key) != 0 || fields[i].value == nullptr)
            continue;
        const char *value = static_cast<const char *>(fields[i].value);
        return fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
    }
    return "";
}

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
    /* GDK's several lines about the error give way to our one. */
    std::string message = FieldText(fields, count, "MESSAGE");
    if (message.find(GDK_X_ERROR) != std::string::npos && FieldText(fields, count, "GLIB_DOMAIN") == "Gdk")
        EndWithXError(message);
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
    if (GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(OnXConnectionLost);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        g_waylandDisplay = gdk_wayland_display_get_wl_display(display);
#endif
    g_log_set_writer_func(OnLogMessage, nullptr, nullptr);
}

}  // namespace win32layer
