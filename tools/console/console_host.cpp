#include "console_host.h"

#include "libnotify_service.h"

namespace vantrel {

namespace {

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

FileChoice ConsoleHost::choose_file_to_save(std::string_view, std::string_view) {
    return scripted(answers_.save, "--answer-save");
}

std::shared_ptr<NotificationService> ConsoleHost::notification_service() { return libnotify_service(); }

}  // namespace vantrel
