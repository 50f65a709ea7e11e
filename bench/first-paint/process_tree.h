#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace vantrel::bench {

// Every process below root, root excluded, found through /proc.
std::vector<pid_t> descendants(pid_t root);

// The proportional set size of a process in KiB; 0 when it is gone.
std::uint64_t pss_kib(pid_t pid);

// The processor time a process has used so far, all its threads together;
// 0 when it is gone.
std::chrono::milliseconds cpu_time(pid_t pid);

// Ends every descendant of this process: SIGTERM, then SIGKILL to whatever
// is left after a grace period, reaping them all. This process must be a
// child subreaper, so that orphans stay ours to end.
void end_descendants();

}  // namespace vantrel::bench
