/* The end of the program when its display or compositor goes away or
   answers with an X error the program cannot recover from, or when
   another program destroys its window. */
#ifndef WIN32LAYER_DIALOG_DISPLAY_LOSS_H
#define WIN32LAYER_DIALOG_DISPLAY_LOSS_H

#include <gdk/gdk.h>

namespace win32layer {

/* From then on a lost connection to display, or an X error GDK does not
   expect, ends the process through EndWithFailure, where GDK would end
   it with _exit(1). */
void EndWithDisplay(GdkDisplay *display);

/* The one end for every end that is not the program's own: one line on
   stderr, "<program>: <why>", then exit(1), so that the exit handlers
   run (the serial layer releases its ports there). */
[[noreturn]] void EndWithFailure(const char *format, ...) G_GNUC_PRINTF(1, 2);

}  // namespace win32layer

#endif
