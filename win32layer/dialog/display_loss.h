/* The end of the program when its display or compositor goes away, or
   answers with an X error the program cannot recover from. */
#ifndef WIN32LAYER_DIALOG_DISPLAY_LOSS_H
#define WIN32LAYER_DIALOG_DISPLAY_LOSS_H

#include <gdk/gdk.h>

namespace win32layer {

/* From then on a lost connection to display, or an X error GDK does not
   expect, ends the process with one line on stderr and exit(1), so that
   its exit handlers run (the serial layer releases its ports there),
   where GDK would end it with _exit(1). */
void EndWithDisplay(GdkDisplay *display);

}  // namespace win32layer

#endif
