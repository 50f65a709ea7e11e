/*
 * Shows the page's alert and confirm dialogs as GTK message boxes without blocking the main loop.
 * script_dialog_cb builds the box and returns at once, and response_cb later passes the answer
 * back and closes the script dialog, which lets the page's script continue.
 */
#include "message_boxes.h"

namespace vantrel {

namespace {

void response_cb(GtkDialog* box, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        // Only the OK button confirms; Cancel, Escape or closing the box gives another response
        // and so counts as no. The answer must be set before the dialog is closed.
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean script_dialog_cb(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    // Under automation the WebDriver client answers the page's dialogs.
    if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;

    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* box = gtk_message_dialog_new(static_cast<GtkWindow*>(data),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                            webkit_script_dialog_get_message(dialog));
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(box), "List");
    // The extra reference keeps the script dialog open after this handler returns; response_cb
    // releases it. Returning TRUE stops WebKit from showing its own dialog.
    g_signal_connect(box, "response", G_CALLBACK(response_cb), webkit_script_dialog_ref(dialog));
    gtk_widget_show(box);
    return TRUE;
}

}  // namespace

void connect_message_boxes(WebKitWebView* view, GtkWindow* parent) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(script_dialog_cb), parent);
}

}  // namespace vantrel
