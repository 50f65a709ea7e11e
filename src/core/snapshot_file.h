#pragma once

#include "result.h"

#include <corvane/settings.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The one lock of the process around every read, write and clear of the
// snapshot file. Never taken together with the settings lock.
std::mutex& snapshot_lock();

// "list-cache.json" beside the settings file; the folder is created when missing.
Result<std::filesystem::path> snapshot_path(const corvane::SettingsFile& settings);

// The temporary sibling a write goes through: "list-cache.json.part".
std::filesystem::path partial_snapshot_path(const std::filesystem::path& snapshot);

// The entry stored under `tag`, written as a JSON string, or none. Every
// other content found (damaged, unreadable, of another sign-in, or any
// snapshot when `tag` is none) is deleted, except a file already too large on
// disk, which is left in place.
std::optional<std::string> read_snapshot_json(const std::filesystem::path& snapshot, const std::optional<std::string>& tag);

// Replaces the snapshot with `entry` under `tag` in one rename, after the new
// content has reached the storage device. On failure the old snapshot stays
// and no partial file is left.
Status write_snapshot(const std::filesystem::path& snapshot, std::string_view tag, std::string_view entry);

// Deletes the partial file (ignoring failures) and the snapshot under the
// snapshot lock; a snapshot that is already gone is success.
Status clear_snapshot(const std::filesystem::path& snapshot);

}  // namespace vantrel
