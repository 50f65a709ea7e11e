/*
 * Finds the processes below a root, measures their memory and processor time, and ends them, all
 * from what /proc says at that moment. Nothing is kept between calls, so a process may vanish
 * after it was listed; reading it then gives empty fields, which become a parent of 0 or a
 * measurement of 0.
 */
#include "process_tree.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::bench {

namespace {

constexpr auto kGracePeriod = std::chrono::seconds(3);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// The fields of /proc/<pid>/stat after the command name, which may itself
// hold ") "; the first of them is the state, field 3 of the file.
std::vector<std::string> stat_fields(const std::filesystem::path& process) {
    std::ifstream stat(process / "stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    // The last ")" ends the name: "7 (a) b) S 1" leaves "S" and "1", so the parent is at index 1.
    const auto end_of_name = line.rfind(')');
    if (end_of_name == std::string::npos) return {};
    std::istringstream rest(line.substr(end_of_name + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

// Field numbers as proc(5) counts them, less the three before the list.
constexpr std::size_t kParent = 4 - 3;
constexpr std::size_t kUserTime = 14 - 3;
constexpr std::size_t kSystemTime = 15 - 3;

pid_t parent_of(const std::filesystem::path& process) {
    const auto fields = stat_fields(process);
    return fields.size() > kParent ? static_cast<pid_t>(std::stol(fields[kParent])) : 0;
}

void reap_exited() {
    // Stops at 0, when the remaining children still run, and at -1, when there are none.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace

// One pass over /proc groups processes by parent, then a stack walks down from root. A parent
// comes before its own children in the result.
std::vector<pid_t> descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        children.emplace(parent_of(entry.path()), static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

std::uint64_t pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::string key = "Pss:";
    for (std::string line; std::getline(rollup, line);) {
        // The colon in the key keeps out longer names such as "Pss_Anon:". stoull skips the blanks
        // and stops at the unit.
        if (line.starts_with(key)) return std::stoull(line.substr(key.size()));
    }
    return 0;
}

std::chrono::milliseconds cpu_time(pid_t pid) {
    const auto fields = stat_fields("/proc/" + std::to_string(pid));
    if (fields.size() <= kSystemTime) return std::chrono::milliseconds(0);
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const auto ticks = std::stoll(fields[kUserTime]) + std::stoll(fields[kSystemTime]);
    // Multiplying first keeps fractions of a second: 7 ticks at 100 per second give 70 ms, not 0.
    return std::chrono::milliseconds(ticks * 1000 / ticks_per_second);
}

void end_descendants() {
    for (const pid_t pid : descendants(getpid())) kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kGracePeriod;
    while (std::chrono::steady_clock::now() < deadline) {
        // An exited child stays listed in /proc until it is reaped, so without this the list below
        // would not become empty. It takes any child's exit status, so a caller that wants one
        // must collect it beforehand.
        reap_exited();
        if (descendants(getpid()).empty()) return;
        std::this_thread::sleep_for(kPollInterval);
    }
    for (const pid_t pid : descendants(getpid())) kill(pid, SIGKILL);
    // Blocks until no child is left; orphaned grandchildren become children here and are reaped
    // too.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

}  // namespace vantrel::bench
