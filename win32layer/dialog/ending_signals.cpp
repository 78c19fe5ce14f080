/* GLib watches the signals and calls us from the main loop, which runs
   while GetMessageA waits: nothing runs inside a signal handler. */
#include "ending_signals.h"

#include <glib-unix.h>
#include <signal.h>
#include <windows.h>

#include <initializer_list>

namespace win32layer {

static gboolean OnEndingSignal(gpointer number)
{
    PostQuitMessage(128 + GPOINTER_TO_INT(number));
    /* GLib gives the signal its default action back with the last watch. */
    return G_SOURCE_REMOVE;
}

void QuitOnEndingSignals()
{
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        g_unix_signal_add(number, OnEndingSignal, GINT_TO_POINTER(number));
}

}  // namespace win32layer
