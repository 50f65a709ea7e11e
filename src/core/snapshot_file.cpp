#include "snapshot_file.h"

#include "json_text.h"
#include "stored_snapshot.h"

#include <corvane/system.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Deleting is how every bad or leftover file is dealt with; when even that
// fails the file is simply met again at the next read, write or clear.
void discard(const std::filesystem::path& file) { (void)::unlink(file.c_str()); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class ReadOutcome { read, missing, failed, oversized, too_large };

// Reads the whole file, stopping as soon as more than `limit` bytes have come
// (the file may grow after its size was taken). Only a regular file is read:
// a link or a pipe in its place neither blocks the read nor fills memory.
// When the file begins with a `head` that is not empty, `text` holds only what
// follows it and `headless` is set.
ReadOutcome read_at_most(const std::filesystem::path& file, std::size_t limit, std::string_view head, std::string& text,
                         bool& headless) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadOutcome::failed;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > limit) return ReadOutcome::oversized;
    std::size_t skipped = 0;
    if (!head.empty() && size >= head.size()) {
        std::string start(head.size(), '\0');
        const auto length = static_cast<off_t>(head.size());
        if (::pread(fd.get(), start.data(), start.size(), 0) == length && start == head &&
            ::lseek(fd.get(), length, SEEK_SET) == length) {
            skipped = head.size();
        }
    }
    headless = skipped != 0;
    // Room to spare at the end lets the JSON reader read the text in place.
    text.reserve(size - skipped + 1 + kReadPadding);
    text.resize(size - skipped + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == text.size()) {
            if (skipped + filled > limit) return ReadOutcome::too_large;
            text.resize(std::min(filled * 2, limit + 1 - skipped));
        }
        const ssize_t count = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (count < 0) {
            if (errno == EINTR) continue;
            return ReadOutcome::failed;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    text.resize(filled);
    return ReadOutcome::read;
}

Status put_in_place(const std::filesystem::path& snapshot, const std::filesystem::path& partial, std::string_view tag,
                    std::string_view entry) {
    const std::filesystem::path folder = snapshot.parent_path();
    if (auto made = corvane::sys::make_private_folder(folder); !made) return made;
    // Always a new file: one left by an interrupted write passes on neither its mode nor its links.
    discard(partial);
    auto fd = corvane::sys::open_new_file(partial, 0600);
    if (!fd) return fail(fd.error());
    const int file = *fd;
    Status written = write_stored_snapshot(tag, entry, [file](std::string_view piece) { return corvane::sys::write_all(file, piece); });
    if (written) written = corvane::sys::flush_file(*fd);
    const Status closed = corvane::sys::close_file(*fd);
    if (written && !closed) written = closed;
    if (!written) return written;
    if (auto renamed = corvane::sys::rename_over(partial, snapshot); !renamed) return renamed;
    // The new snapshot is in place; flushing the folder only makes the rename durable sooner.
    (void)corvane::sys::flush_folder(folder);
    return corvane::ok();
}

}  // namespace

std::mutex& snapshot_lock() {
    static std::mutex lock;
    return lock;
}

Result<std::filesystem::path> snapshot_path(const corvane::SettingsFile& settings) {
    auto folder = settings.folder();
    if (!folder) return fail(folder.error());
    return *folder / "list-cache.json";
}

std::filesystem::path partial_snapshot_path(const std::filesystem::path& snapshot) {
    std::filesystem::path partial = snapshot;
    partial += ".part";
    return partial;
}

std::optional<std::string> read_snapshot_json(const std::filesystem::path& snapshot, const std::optional<std::string>& tag) {
    std::lock_guard lock(snapshot_lock());
    discard(partial_snapshot_path(snapshot));
    // A file as written under the current tag is read from its entry on: its
    // JSON string is then the reply as it stands.
    const std::string head = tag ? written_record_head(*tag) : std::string();
    std::string text;
    bool headless = false;
    switch (read_at_most(snapshot, kSnapshotFileLimit, head, text, headless)) {
    case ReadOutcome::missing:
    // Too large to be one of ours, and too large to read on the window's thread: left for the user.
    case ReadOutcome::oversized:
        return std::nullopt;
    case ReadOutcome::failed:
    case ReadOutcome::too_large:
        discard(snapshot);
        return std::nullopt;
    case ReadOutcome::read:
        break;
    }
    if (tag) {
        if (headless) {
            if (const auto written = find_written_entry(text)) {
                if (written->size > kSnapshotEntryLimit) {
                    discard(snapshot);
                    return std::nullopt;
                }
                text.resize(written->json_size);
                return text;
            }
            text.insert(0, head);
        }
        auto stored = parse_stored_snapshot(text, text.capacity() - text.size());
        if (stored && stored->token_tag == *tag && stored->entry.size() <= kSnapshotEntryLimit) {
            std::string json;
            append_json_string(json, stored->entry);
            return json;
        }
    }
    discard(snapshot);
    return std::nullopt;
}

Status write_snapshot(const std::filesystem::path& snapshot, std::string_view tag, std::string_view entry) {
    std::lock_guard lock(snapshot_lock());
    if (entry.size() > kSnapshotEntryLimit) return fail("List's saved task data is too large to keep");
    const std::filesystem::path partial = partial_snapshot_path(snapshot);
    Status written = put_in_place(snapshot, partial, tag, entry);
    if (!written) discard(partial);
    return written;
}

Status clear_snapshot(const std::filesystem::path& snapshot) {
    std::lock_guard lock(snapshot_lock());
    discard(partial_snapshot_path(snapshot));
    if (::unlink(snapshot.c_str()) != 0 && errno != ENOENT) return fail(corvane::sys::error_text(errno));
    return corvane::ok();
}

}  // namespace vantrel
