#include "console_host.h"

#include "libnotify_service.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace vantrel {

namespace {

// Dialogs are answered on the waiting pool's threads. std::cerr is neither
// safe to share between threads here (the console unsyncs the standard
// streams) nor free of std::cout, which it flushes first: each line is one
// write of its own instead.
void log_line(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

FileChoice scripted(const std::optional<std::string>& answer, const char* option) {
    if (!answer) {
        return fail(std::string("The console has no answer for this dialog: start it with ") + option +
                    " PATH or " + option + " cancel");
    }
    if (*answer == "cancel") return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(*answer);
}

}  // namespace

std::string ConsoleHost::shell_version() const { return VANTREL_WEBKIT_BUILD_VERSION; }

FileChoice ConsoleHost::choose_file_to_open(std::string_view) { return scripted(answers_.open, "--answer-open"); }

FileChoice ConsoleHost::choose_file_to_save(std::string_view title, std::string_view suggested_name,
                                            const std::vector<FileFilter>& filters) {
    // What a person would have seen, for whoever reads the console's log.
    std::string offered;
    for (const FileFilter& filter : filters) offered += (offered.empty() ? " with " : ", ") + filter.name + " (" + filter.pattern + ")";
    log_line("vantrel-console: save dialog \"" + std::string(title) + "\" suggests \"" + std::string(suggested_name) + "\"" + offered + "\n");
    if (answers_.save && answers_.save->ends_with('/')) {
        return std::optional<std::filesystem::path>(std::filesystem::path(*answers_.save) / std::string(suggested_name));
    }
    return scripted(answers_.save, "--answer-save");
}

std::shared_ptr<NotificationService> ConsoleHost::notification_service() { return libnotify_service(); }

}  // namespace vantrel
