/*
 * Keeps a map of settings in one JSON file in the user's configuration folder and answers which
 * keys a window may read or write. Every change re-reads the file under a process-wide lock, lets
 * the caller alter the map and swaps the new text in by rename, so a read, which takes no lock,
 * meets the old text or the new. Setting or removing a key does not consult the window checks;
 * callers must ask first.
 */
#include "settings.h"

#include "outside_json.h"

#include "system.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace corvane {

namespace {

constexpr const char* kFileName = "settings.json";

// One lock per process serialises every rewrite; the counter names partial files.
std::mutex settings_lock;
std::atomic<unsigned long long> rewrites{0};

Result<std::filesystem::path> user_config_root() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as an empty one does, and the search moves on to
    // HOME.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) return fail("no home folder is known for this user");
    return std::filesystem::path(home) / ".config";
}

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool is_ui_key(std::string_view key) {
    if (!key.starts_with("ui.")) return false;
    const std::string_view name = key.substr(3);
    // The part after the prefix must hold 1 to 64 characters: "ui.pane-width" passes, "ui." and
    // "ui.a/b" do not.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        if (!is_key_char(c)) return false;
    }
    return true;
}

// The process that wrote "settings.json.<pid>-<count>.part", when the name is one of ours.
std::optional<pid_t> partial_writer(const std::string& name, const std::string& file_name) {
    const std::string prefix = file_name + ".";
    const std::string_view suffix = ".part";
    // The name must be longer than both together, so that they cannot share a dot:
    // "settings.json.part" has 18 characters against 14 + 5, and the subtraction below would wrap
    // around.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    const std::string_view middle = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    pid_t pid = 0;
    const auto [pid_end, pid_error] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
    // In "settings.json.412-7.part" parsing stops at the dash with 412. Zero and negative numbers
    // are refused because kill takes them for process groups.
    if (pid_error != std::errc() || pid <= 0 || pid_end == middle.data() + middle.size() || *pid_end != '-') return std::nullopt;
    unsigned long long count = 0;
    const auto [count_end, count_error] = std::from_chars(pid_end + 1, middle.data() + middle.size(), count);
    if (count_error != std::errc() || count_end != middle.data() + middle.size() || count_end == pid_end + 1) return std::nullopt;
    return pid;
}

// A process killed in the middle of a rewrite leaves its partial file behind.
// Those of processes that are gone (or of this process, whose rewrites are
// serialised by the lock held here) are removed; a live process's are its own.
void remove_stale_partials(const std::filesystem::path& path) {
    const std::string file_name = path.filename().string();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
        const std::optional<pid_t> writer = partial_writer(entry->path().filename().string(), file_name);
        if (!writer) continue;
        // Signal 0 only tests for the process; EPERM means it exists, so its file stays. The
        // counter starts at 0 in every process, so an earlier one with this number may have left
        // the very name about to be used.
        if (*writer == getpid() || (::kill(*writer, 0) != 0 && errno == ESRCH)) {
            std::error_code ignored;
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

nlohmann::json read_map(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json map = parse_outside_json(text.str());
    // Text that is not JSON or nests too deep comes back discarded, which is no object either, so
    // a rewrite then starts from an empty map.
    if (!map.is_object()) return nlohmann::json::object();
    return map;
}

}  // namespace

Result<std::filesystem::path> SettingsFile::folder_path() const {
    auto root = user_config_root();
    if (!root) return fail("Failed to resolve app config dir: " + root.error());
    return *root / application_id_;
}

Result<std::filesystem::path> SettingsFile::folder() const {
    auto folder = folder_path();
    if (!folder) return folder;
    if (auto made = sys::make_private_folder(*folder); !made) return fail("Failed to create app config dir: " + made.error());
    return folder;
}

Result<std::filesystem::path> SettingsFile::locate() const {
    auto found = folder();
    if (!found) return found;
    return *found / kFileName;
}

nlohmann::json SettingsFile::read() const {
    // Reading creates nothing: a folder that is not there holds no settings.
    auto folder = folder_path();
    if (!folder) return nlohmann::json::object();
    return read_map(*folder / kFileName);
}

template <class Change>
Status SettingsFile::rewrite(Change change) const {
    auto path = locate();
    if (!path) return fail(path.error());
    // Held from the sweep to the rename: the sweep removes partials bearing this process's number,
    // and a change made to a map read earlier could undo another thread's.
    std::lock_guard lock(settings_lock);
    remove_stale_partials(*path);
    nlohmann::json map = read_map(*path);
    change(map);
    const std::string text = serialise_settings(map);

    std::filesystem::path partial = *path;
    // The partial lies beside its target, since a rename cannot cross file systems; partial_writer
    // must be able to parse this name.
    partial += "." + std::to_string(getpid()) + "-" + std::to_string(rewrites++) + ".part";
    auto fd = sys::open_new_file(partial, 0600);
    if (!fd) return fail(fd.error());
    Status written = sys::write_all(*fd, text);
    // Flushed before the rename, so that a crash cannot leave the settings name on text that never
    // reached the disk.
    if (written) written = sys::flush_file(*fd);
    const Status closed = sys::close_file(*fd);
    if (written && !closed) written = closed;
    if (written) written = sys::rename_over(partial, *path);
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return written;
    }
    // The new file is in place; flushing the folder only makes the rename durable sooner.
    (void)sys::flush_folder(path->parent_path());
    return ok();
}

Status SettingsFile::set(std::string_view key, const nlohmann::json& value) const {
    return rewrite([&](nlohmann::json& map) {
        if (value.is_null()) {
            map.erase(std::string(key));
        } else {
            map[std::string(key)] = value;
        }
    });
}

Status SettingsFile::remove(std::initializer_list<std::string_view> keys) const {
    // The keys go in one rewrite, so either all of them are gone or the file is as before.
    return rewrite([&](nlohmann::json& map) {
        for (std::string_view key : keys) map.erase(std::string(key));
    });
}

std::string serialise_settings(const nlohmann::json& map) { return map.dump(2); }

bool window_may_write(std::string_view key) {
    for (std::string_view allowed : {"uiTheme", "titlebar", "viewPrefs", "accountName", "accountState", "accountCache"}) {
        if (key == allowed) return true;
    }
    return is_ui_key(key);
}

// accountSite is for reading only: window_may_write refuses it.
bool window_may_read(std::string_view key) { return key == "accountSite" || window_may_write(key); }

}  // namespace corvane
