#pragma once

#include "task_match.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace vantrel::search {

// The app's configuration folder (the settings file's), found without
// creating anything; none when no home folder is known.
std::optional<std::filesystem::path> app_config_folder();

// What a file was when last looked at: a rewrite or a replacement changes it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    bool operator==(const FileStamp& other) const;
};
FileStamp stamp_of(const std::filesystem::path& file);

// The tasks of the window's snapshot file, read again only when the file
// changed. The file is only ever read: what the window does not accept is
// left for the window to discard.
class SnapshotWatch {
public:
    explicit SnapshotWatch(std::filesystem::path file) : file_(std::move(file)) {}

    // The tasks as the file holds them now; none when it is missing, damaged
    // or too old to be shown.
    const TaskIndex* tasks(std::int64_t now_ms);
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    FileStamp stamp_;
    std::optional<std::int64_t> checked_at_ms_;
    TaskIndex index_;
};

}  // namespace vantrel::search
