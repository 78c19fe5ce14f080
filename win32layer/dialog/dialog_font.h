/* The dialog font on this host: the template's face mapped to an
   installed metric-compatible font, sized for the screen's resolution as
   Windows sizes it for the system DPI, measured with Pango for the
   dialog base units. */
#ifndef WIN32LAYER_DIALOG_FONT_H
#define WIN32LAYER_DIALOG_FONT_H

#include <pango/pango.h>

#include <string>

#include "dialog_units.h"

namespace win32layer {

/* The resolution Windows' dialogs are designed at. */
enum { DESIGN_DPI = 96 };

struct DialogFont {
    std::string family; /* Pango family list, best first */
    int pixelSize = 0;
    int dpi = DESIGN_DPI; /* the resolution it is sized for */
};

/* The font for a template's point size and face (point size 0: no
   DS_SETFONT, a 9 point default) on a screen of dpi dots per inch. */
DialogFont ChooseDialogFont(int pointSize, const std::string &faceName, int dpi);

/* Base units of font as the dialog manager defines them: the rounded
   average width of A-Z and a-z, and ascent plus descent. */
BaseUnits MeasureBaseUnits(const DialogFont &font);

}  // namespace win32layer

#endif
