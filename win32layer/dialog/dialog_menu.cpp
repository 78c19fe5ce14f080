/*
 * Builds a dialog's GTK menu bar from its parsed menu template, recursing into popups for their
 * submenus. Each command item keeps its id on the widget under "win32-id" and posts WM_COMMAND to
 * the dialog when activated. The dialog's CSS provider is applied to every shell and item, because
 * a provider added to one widget does not pass to its children.
 */
#include "dialog_menu.h"

#include "dialog_style.h"
#include "message_queue.h"
#include "text_codec.h"
#include "win32_styles.h"

namespace win32layer {

static void OnMenuItemActivated(GtkMenuItem *item, gpointer data)
{
    // The dialog goes through AsDialog, so an item activated after the dialog was unregistered
    // posts nothing.
    DialogRecord *dialog = AsDialog(static_cast<HWND>(data));
    if (dialog != nullptr)
        PostWindowMessage(dialog, WM_COMMAND,
                          MAKEWPARAM(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "win32-id")), 0), 0);
}

/* GTK's menu bar ignores a quick click on an item without a submenu (it
   waits for a second one); Windows runs the command at once. */
static gboolean OnMenuBarItemReleased(GtkWidget *item, GdkEventButton *event, gpointer)
{
    if (event->button != GDK_BUTTON_PRIMARY)
        return FALSE;
    // The bar is deactivated first, then the item activated, so the command runs on the first
    // release, and TRUE keeps GTK from handling the release too.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(gtk_widget_get_parent(item)));
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return TRUE;
}

static void AddMenuItems(GtkMenuShell *shell, DialogRecord *dialog,
                         const std::vector<MenuItemTemplate> &items, GtkCssProvider *style)
{
    ApplyDialogStyle(GTK_WIDGET(shell), style);
    for (const MenuItemTemplate &item : items) {
        GtkWidget *widget;
        // An item with id 0, no text and no popup flag is drawn as a separator even without
        // MF_SEPARATOR.
        if ((item.flags & MF_SEPARATOR) || (item.id == 0 && item.text.empty() && !(item.flags & MF_POPUP))) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_mnemonic(MnemonicToGtk(item.text).c_str());
            gtk_widget_set_sensitive(widget, (item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
            if (item.flags & MF_POPUP) {
                GtkWidget *submenu = gtk_menu_new();
                // The submenu's shell gets the style at the start of the recursive call.
                AddMenuItems(GTK_MENU_SHELL(submenu), dialog, item.children, style);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            } else {
                g_object_set_data(G_OBJECT(widget), "win32-id", GUINT_TO_POINTER(item.id));
                g_signal_connect(widget, "activate", G_CALLBACK(OnMenuItemActivated), dialog);
                // Only items directly on the bar need the release handler; items inside submenus
                // already activate on one click.
                if (GTK_IS_MENU_BAR(shell))
                    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnMenuBarItemReleased),
                                     nullptr);
            }
        }
        ApplyDialogStyle(widget, style);
        gtk_menu_shell_append(shell, widget);
    }
}

GtkWidget *CreateMenuBar(DialogRecord *dialog, const std::vector<MenuItemTemplate> &items,
                         GtkCssProvider *style)
{
    GtkWidget *bar = gtk_menu_bar_new();
    AddMenuItems(GTK_MENU_SHELL(bar), dialog, items, style);
    return bar;
}

}  // namespace win32layer
