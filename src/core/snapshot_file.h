#pragma once

#include "result.h"

#include <corvane/settings.h>

#include <filesystem>
#include <mutex>

namespace vantrel {

// The one lock of the process around every read, write and clear of the
// snapshot file. Never taken together with the settings lock.
std::mutex& snapshot_lock();

// "list-cache.json" beside the settings file; the folder is created when missing.
Result<std::filesystem::path> snapshot_path(const corvane::SettingsFile& settings);

// The temporary sibling a write goes through: "list-cache.json.part".
std::filesystem::path partial_snapshot_path(const std::filesystem::path& snapshot);

// Deletes the partial file (ignoring failures) and the snapshot under the
// snapshot lock; a snapshot that is already gone is success.
Status clear_snapshot(const std::filesystem::path& snapshot);

}  // namespace vantrel
