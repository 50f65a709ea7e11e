#pragma once

#include "host.h"

#include <optional>
#include <string>

namespace vantrel {

// The console's stand-in for the desktop: dialogs answer from the command
// line, and the shell version is the one the program was built against.
// Notifications need no window, so they go to the desktop's server as the
// app's do.
class ConsoleHost final : public Host {
public:
    struct DialogAnswers {
        // A path to answer with, "cancel", or none when the option was not given.
        // A save answer ending in "/" is a folder: the suggested name is taken in it.
        std::optional<std::string> open;
        std::optional<std::string> save;
    };

    explicit ConsoleHost(DialogAnswers answers) : answers_(std::move(answers)) {}

    std::string shell_version() const override;
    FileChoice choose_file_to_open(std::string_view title) override;
    FileChoice choose_file_to_save(std::string_view title, std::string_view suggested_name,
                                   const std::vector<FileFilter>& filters) override;
    std::shared_ptr<NotificationService> notification_service() override;

private:
    DialogAnswers answers_;
};

}  // namespace vantrel
