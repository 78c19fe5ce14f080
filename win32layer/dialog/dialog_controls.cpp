/*
 * Builds the GTK widget behind each supported dialog template item and answers the text messages
 * sent to it. CreateControl fills a ControlRecord, registers it as a window, sets its first text
 * and connects signals. A button click posts WM_COMMAND with BN_CLICKED to the owning dialog
 * through the message queue. When GTK destroys a widget, the record's widget pointer is cleared,
 * so SendDlgItemMessageA stops touching it. Text is kept as UTF-8 and converted from and to ANSI
 * only at the API entry point.
 */
#include "dialog_controls.h"

#include "message_queue.h"
#include "text_codec.h"
#include "win32_styles.h"

namespace win32layer {

// Only ordinal classes pass: a button whose type bits are push or default push, or any edit. A
// named class or any other button type returns false.
bool IsSupportedControl(const DialogItemTemplate &item)
{
    if (!item.controlClass.isOrdinal)
        return false;
    switch (item.controlClass.ordinal) {
    case CONTROL_CLASS_BUTTON: {
        uint32_t type = item.style & BS_TYPEMASK;
        return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    }
    case CONTROL_CLASS_EDIT: return true;
    }
    return false;
}

static void OnButtonClicked(GtkButton *, gpointer data)
{
    // The data pointer is checked through AsControl, so a click that comes after the control was
    // unregistered posts nothing.
    ControlRecord *control = AsControl(static_cast<HWND>(data));
    if (control != nullptr)
        PostWindowMessage(control->dialog, WM_COMMAND, MAKEWPARAM(control->id, BN_CLICKED),
                          reinterpret_cast<LPARAM>(control));
}

// The text is cached for every class, because a button's label holds the GTK mnemonic form rather
// than the text that was set.
static void SetControlText(ControlRecord *control, const std::string &utf8)
{
    switch (control->controlClass) {
    case CONTROL_CLASS_BUTTON:
        gtk_button_set_label(GTK_BUTTON(control->widget), MnemonicToGtk(utf8).c_str());
        break;
    case CONTROL_CLASS_EDIT: gtk_entry_set_text(GTK_ENTRY(control->widget), utf8.c_str()); break;
    }
    control->text = utf8;
}

// An edit answers with what the entry now shows, since the user may have typed over the cached
// text.
static std::string GetControlText(const ControlRecord *control)
{
    if (control->controlClass == CONTROL_CLASS_EDIT)
        return gtk_entry_get_text(GTK_ENTRY(control->widget));
    return control->text;
}

static GtkWidget *CreateWidget(const DialogItemTemplate &item)
{
    switch (item.controlClass.ordinal) {
    case CONTROL_CLASS_BUTTON:
        /* A plain push button never becomes GTK's default widget; a
           BS_DEFPUSHBUTTON only looks like one on Windows too. */
        return gtk_button_new_with_mnemonic("");
    case CONTROL_CLASS_EDIT: {
        GtkWidget *entry = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(entry), (item.style & WS_BORDER) != 0);
        gtk_editable_set_editable(GTK_EDITABLE(entry), (item.style & ES_READONLY) == 0);
        gtk_entry_set_activates_default(GTK_ENTRY(entry), FALSE);
        /* Let the template's width rule, not a character count. */
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);
        return entry;
    }
    }
    return nullptr;
}

static void OnWidgetDestroyed(GtkWidget *, gpointer data)
{
    ControlRecord *control = AsControl(static_cast<HWND>(data));
    if (control != nullptr)
        control->widget = nullptr;
}

// CreateWidget is only reached for classes IsSupportedControl accepts, so widget is never null
// here.
ControlRecord *CreateControl(DialogRecord *dialog, const DialogItemTemplate &item)
{
    ControlRecord *control = new ControlRecord();
    control->dialog = dialog;
    control->id = item.id;
    control->controlClass = item.controlClass.ordinal;
    control->style = item.style;
    control->widget = CreateWidget(item);
    RegisterWindow(control);
    // Only a string title becomes the text; an absent or ordinal title leaves the control empty.
    SetControlText(control, item.title.present && !item.title.isOrdinal ? item.title.name : std::string());
    gtk_widget_set_sensitive(control->widget, (item.style & WS_DISABLED) == 0);
    gtk_widget_set_can_default(control->widget, FALSE);
    if (control->controlClass == CONTROL_CLASS_BUTTON)
        g_signal_connect(control->widget, "clicked", G_CALLBACK(OnButtonClicked), control);
    // Clears the widget pointer on destroy, so later messages answer 0 instead of using a freed
    // widget.
    g_signal_connect(control->widget, "destroy", G_CALLBACK(OnWidgetDestroyed), control);
    return control;
}

}  // namespace win32layer

using namespace win32layer;

extern "C" LRESULT WINAPI SendDlgItemMessageA(HWND dialogWindow, int id, UINT message, WPARAM wParam,
                                              LPARAM lParam)
{
    DialogRecord *dialog = AsDialog(dialogWindow);
    ControlRecord *control = dialog != nullptr ? FindControl(dialog, id) : nullptr;
    // An unknown dialog or id, or a control whose widget is gone, answers 0.
    if (control == nullptr || control->widget == nullptr)
        return 0;
    switch (message) {
    case WM_SETTEXT: SetControlText(control, AnsiToUtf8(reinterpret_cast<const char *>(lParam))); return TRUE;
    case WM_GETTEXT:
        // wParam is the caller's buffer size; the result is whatever CopyAnsiText returns for the
        // converted text.
        return static_cast<LRESULT>(CopyAnsiText(Utf8ToAnsi(GetControlText(control).c_str()),
                                                 reinterpret_cast<char *>(lParam), wParam));
    }
    return 0;
}
