#include "snapshot_file.h"

#include <corvane/system.h>

#include <cerrno>
#include <unistd.h>

namespace vantrel {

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

Status clear_snapshot(const std::filesystem::path& snapshot) {
    std::lock_guard lock(snapshot_lock());
    // A leftover partial file is only ever garbage; failing to delete it changes nothing.
    (void)::unlink(partial_snapshot_path(snapshot).c_str());
    if (::unlink(snapshot.c_str()) != 0 && errno != ENOENT) return fail(corvane::sys::error_text(errno));
    return corvane::ok();
}

}  // namespace vantrel
