#include "dialog_style.h"

#include <string>

namespace win32layer {

/* Pango's "A,B" family list as CSS: "A", "B" (quotes dropped from names). */
static std::string CssFamilies(const std::string &families)
{
    std::string css = "\"";
    for (char c : families) {
        if (c == ',')
            css += "\", \"";
        else if (c != '"' && c != '\\')
            css += c;
    }
    return css + "\"";
}

GtkCssProvider *CreateDialogStyle(const DialogFont &font)
{
    /* Lengths given at 96 dpi grow with the font's resolution, as Windows
       scales its metrics with the system DPI. Menu items keep the
       measures of GTK's default theme. */
    auto scaled = [&font](int designPixels) { return MulDiv(designPixels, font.dpi, DESIGN_DPI); };
    gchar *css = g_strdup_printf("window, menubar, menu { font-family: %s; font-size: %dpx; }\n"
                                 "button { min-height: 0; min-width: 0; padding: 0 %dpx; }\n"
                                 "entry { min-height: 0; padding: 0 %dpx; }\n"
                                 "menubar > menuitem { min-height: %dpx; padding: %dpx %dpx; }\n"
                                 "menu > menuitem { min-height: %dpx; padding: %dpx %dpx; }\n",
                                 CssFamilies(font.family).c_str(), font.pixelSize, scaled(2), scaled(2),
                                 scaled(16), scaled(4), scaled(8), scaled(16), scaled(4), scaled(6));
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    g_free(css);
    return provider;
}

void ApplyDialogStyle(GtkWidget *widget, GtkCssProvider *style)
{
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace win32layer
