#include "autostart.h"

#include "app_identity.h"

#include <corvane/system.h>
#include <corvane/text.h>

#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Names the partial files of this process's writes.
std::atomic<unsigned long long> writes{0};

std::string entry_name() { return std::string(kApplicationId) + ".desktop"; }

// One argument of an Exec line: quoted when it holds a reserved character,
// with the characters that stay special inside quotes escaped; a literal
// percent sign is always doubled.
std::string exec_argument(std::string_view argument) {
    const bool quoted = argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out = quoted ? "\"" : "";
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    if (quoted) out += '"';
    return out;
}

// A value of the entry's string type: the backslash and the white-space
// controls are escaped, after the Exec line's own quoting.
std::string string_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string std_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace

Result<std::filesystem::path> autostart_entry_path(const char* config_home, const char* home) {
    if (config_home && *config_home && std::filesystem::path(config_home).is_absolute()) {
        return std::filesystem::path(config_home) / "autostart" / entry_name();
    }
    if (!home || !*home) return fail("No home folder is known for this user.");
    return std::filesystem::path(home) / ".config" / "autostart" / entry_name();
}

Result<std::string> autostart_entry_text(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (!corvane::is_valid_utf8(path)) return fail("The program's location cannot be written into a login entry.");
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + std::string(kProductName) + "\n";
    text += "Comment=Keeps your task reminders running from when you log in\n";
    text += "Exec=" + string_value(exec_argument(path) + " --background") + "\n";
    text += "Icon=" + std::string(kApplicationId) + "\n";
    // It shows no window, so nothing should wait for one.
    text += "Terminal=false\nStartupNotify=false\n";
    return text;
}

Result<std::filesystem::path> user_autostart_entry() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    return autostart_entry_path(std::getenv("XDG_CONFIG_HOME"), home);
}

Status add_autostart_entry(const std::filesystem::path& entry, const std::filesystem::path& program) {
    auto text = autostart_entry_text(program);
    if (!text) return fail(text.error());
    // The folder is shared by every program started at login: made if missing, never narrowed.
    std::error_code made;
    std::filesystem::create_directories(entry.parent_path(), made);
    if (made) return fail(std_error_text(made));

    // A hidden partial file, which the session never reads as an entry.
    const std::filesystem::path partial = entry.parent_path() / ("." + entry.filename().string() + "." +
                                                                 std::to_string(getpid()) + "-" +
                                                                 std::to_string(writes++) + ".part");
    auto fd = corvane::sys::open_new_file(partial, 0644);
    if (!fd) return fail(fd.error());
    Status written = corvane::sys::write_all(*fd, *text);
    if (written) written = corvane::sys::flush_file(*fd);
    const Status closed = corvane::sys::close_file(*fd);
    if (written && !closed) written = closed;
    if (written) written = corvane::sys::rename_over(partial, entry);
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return written;
    }
    // The entry is in place; flushing the folder only makes the rename durable sooner.
    (void)corvane::sys::flush_folder(entry.parent_path());
    return ok();
}

Status remove_autostart_entry(const std::filesystem::path& entry) {
    std::error_code error;
    std::filesystem::remove(entry, error);
    if (error) return fail(std_error_text(error));
    return ok();
}

bool autostart_entry_exists(const std::filesystem::path& entry) {
    std::error_code error;
    return std::filesystem::is_regular_file(entry, error);
}

}  // namespace vantrel
