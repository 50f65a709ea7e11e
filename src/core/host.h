#pragma once

#include "caption.h"
#include "notification_service.h"
#include "result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// A file the user picked, or none when the dialog was cancelled.
using FileChoice = Result<std::optional<std::filesystem::path>>;

// One choice of the save dialog's file types, such as {"CSV", "*.csv"}.
struct FileFilter {
    std::string name;
    std::string pattern;
};

// What command bodies need from the program around them. The shell answers
// with the real window and desktop; the console and the tests answer from
// their own options. Dialog methods are called from waiting-pool threads and
// wait for the user's choice.
class Host {
public:
    virtual ~Host() = default;

    // The version of the window shell the program runs on.
    virtual std::string shell_version() const = 0;

    virtual FileChoice choose_file_to_open(std::string_view title) = 0;
    // The filters are offered in order, the first one chosen; none means every file.
    virtual FileChoice choose_file_to_save(std::string_view title, std::string_view suggested_name,
                                           const std::vector<FileFilter>& filters) = 0;

    // The desktop's notification service, or none where there is no desktop.
    // Delivery threads hold their own share: a late answer may come after the
    // request that asked for it has ended.
    virtual std::shared_ptr<NotificationService> notification_service() { return nullptr; }

    // The window the calling page lives in, or none where there is no window.
    virtual CaptionWindow* caption_window() { return nullptr; }
};

}  // namespace vantrel
