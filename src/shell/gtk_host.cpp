/*
 * Answers the command bodies' requests to the desktop: the web engine's version, file dialogs and
 * the notification service. Both file choosers go through run_chooser, which shows the dialog on
 * the main loop while the calling thread waits on a future for the path.
 */
#include "gtk_host.h"

#include "gtk_executor.h"

#include <webkit2/webkit2.h>

#include <future>

namespace vantrel {

// These functions report the WebKitGTK library loaded at run time, not the headers the program was
// built with.
std::string GtkHost::shell_version() const {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

FileChoice GtkHost::choose_file_to_open(std::string_view title) {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, std::string(title), {}, {});
}

FileChoice GtkHost::choose_file_to_save(std::string_view title, std::string_view suggested_name,
                                        const std::vector<FileFilter>& filters) {
    return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, std::string(title), std::string(suggested_name), filters);
}

std::shared_ptr<NotificationService> GtkHost::notification_service() { return notifications_; }

FileChoice GtkHost::run_chooser(GtkFileChooserAction action, std::string title, std::string suggested_name,
                                std::vector<FileFilter> filters) {
    // Called from a thread of the waiting pool: the dialog itself must live on the main loop.
    std::promise<std::optional<std::filesystem::path>> answer;
    auto chosen = answer.get_future();
    // Capturing the locals by reference works because chosen.get() below keeps this frame alive
    // until the answer is set.
    post_to_gtk_main([&, this] {
        const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), parent_.load(), action, saving ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        // Limiting the choice to local files means that an accepted choice can be expressed as a
        // filename.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        if (saving) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
        }
        // The chooser takes ownership of each filter; the first one added is the one selected.
        for (const FileFilter& wanted : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, wanted.name.c_str());
            gtk_file_filter_add_pattern(filter, wanted.pattern.c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
        std::optional<std::filesystem::path> path;
        // Runs a nested main loop until the person answers, so other main loop work goes on
        // meanwhile. Cancelling or closing the dialog leaves `path` empty.
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (char* file = gtk_file_chooser_get_filename(chooser)) {
                path = std::filesystem::path(file);
                g_free(file);
            }
        }
        g_object_unref(dialog);
        // Setting the value wakes the waiting thread, whose frame holds everything captured here,
        // so it comes last.
        answer.set_value(std::move(path));
    });
    return chosen.get();
}

}  // namespace vantrel
