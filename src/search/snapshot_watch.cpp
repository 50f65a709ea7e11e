/*
 * Finds the configuration folder and keeps the tasks of the snapshot file in memory between
 * searches. Each request for tasks takes the file's stamp and compares it with the last one; only
 * a difference leads to a bounded read, two parsing steps and a new index. Freshness is judged on
 * every request, apart from the stamp, because an unchanged file still grows old.
 */
#include "snapshot_watch.h"

#include "app_identity.h"
#include "stored_snapshot.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace vantrel::search {

namespace {

// The whole file when it is a regular file within the snapshot's limit; none otherwise.
std::optional<std::string> read_bounded(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW refuses a
    // symbolic link as the last part of the path.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    // Asked of the open descriptor, so the answer is about the same file that is read below, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kSnapshotFileLimit) {
        text.emplace();
        char buffer[1 << 16];
        while (true) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            // The limit is applied again while reading, since the file can grow after fstat gave
            // its size.
            if (count < 0 || text->size() + static_cast<std::size_t>(count) > kSnapshotFileLimit) {
                text.reset();
                break;
            }
            if (count == 0) break;
            text->append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::optional<std::filesystem::path> app_config_folder() {
    // As the settings file is found: an absolute XDG_CONFIG_HOME, else ~/.config.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kApplicationId;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / ".config" / kApplicationId;
}

bool FileStamp::operator==(const FileStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

FileStamp stamp_of(const std::filesystem::path& file) {
    struct stat info {};
    // Any failure gives the default stamp, so a file that stays missing compares equal each time
    // and causes no work.
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

const TaskIndex* SnapshotWatch::tasks(std::int64_t now_ms) {
    const FileStamp now = stamp_of(file_);
    if (!(now == stamp_)) {
        // The stamp is stored before the read, so a write that comes later shows as a difference
        // at the next call. The old index is dropped first as well: a file that fails to parse
        // gives no tasks instead of the previous ones, and is not tried again until it changes.
        stamp_ = now;
        checked_at_ms_.reset();
        index_ = {};
        const std::optional<std::string> text = now.exists ? read_bounded(file_) : std::nullopt;
        const std::optional<StoredSnapshot> stored = text ? parse_stored_snapshot(*text) : std::nullopt;
        if (stored && stored->entry.size() <= kSnapshotEntryLimit) {
            if (std::optional<SnapshotTasks> read = read_snapshot_entry(stored->entry)) {
                checked_at_ms_ = read->checked_at_ms;
                index_ = index_tasks(std::move(read->tasks));
            }
        }
    }
    if (!checked_at_ms_ || !fresh_enough(*checked_at_ms_, now_ms)) return nullptr;
    // Points into this object: a later call that finds the file changed replaces the contents, so
    // callers should not hold on to it.
    return &index_;
}

}  // namespace vantrel::search
