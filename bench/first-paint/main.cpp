// Starts a program on an Xvfb screen and reports how long it took to show
// content, the processor time its processes used until then, and their summed
// proportional set size one second later. Used by bench/startup for the app and the bare web view alike.
#include "framebuffer.h"
#include "process_tree.h"

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <variant>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPaintTimeout = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(4);
constexpr auto kSettleTime = std::chrono::seconds(1);

int usage() {
    std::fprintf(stderr, "usage: vantrel-bench-first-paint XVFB_SCREEN_FILE -- PROGRAM [ARGUMENT...]\n");
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "vantrel-bench-first-paint: %s\n", message.c_str());
    return 1;
}

std::string ended_how(int status) {
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "unknown cause";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) return usage();
    auto opened = vantrel::bench::Framebuffer::open(argv[1]);
    if (auto* error = std::get_if<std::string>(&opened)) return failure(*error);
    const auto& screen = std::get<vantrel::bench::Framebuffer>(opened);
    if (screen.shows_content()) return failure("the screen shows content before the program starts");

    // Helper processes the program orphans become ours, so none outlives the run.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return failure(std::string("prctl: ") + std::strerror(errno));

    const auto started = Clock::now();
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, argv[3], nullptr, nullptr, argv + 3, environ); error != 0) {
        return failure(std::string("cannot start ") + argv[3] + ": " + std::strerror(error));
    }
    while (!screen.shows_content()) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            vantrel::bench::end_descendants();
            return failure(std::string(argv[3]) + " ended before showing content (" + ended_how(status) + ")");
        }
        if (Clock::now() - started > kPaintTimeout) {
            vantrel::bench::end_descendants();
            return failure(std::string(argv[3]) + " showed no content within 30 s");
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    const std::chrono::duration<double, std::milli> paint = Clock::now() - started;
    // Processor time to the same moment: unlike the wall clock, hardly moved
    // by other work on the machine.
    std::chrono::milliseconds cpu{0};
    for (const pid_t pid : vantrel::bench::descendants(getpid())) cpu += vantrel::bench::cpu_time(pid);

    std::this_thread::sleep_for(kSettleTime);
    const auto processes = vantrel::bench::descendants(getpid());
    const std::uint64_t pss = std::accumulate(processes.begin(), processes.end(), std::uint64_t{0},
                                              [](std::uint64_t sum, pid_t pid) { return sum + vantrel::bench::pss_kib(pid); });
    vantrel::bench::end_descendants();

    std::printf("first_paint_ms=%.1f cpu_ms=%lld pss_kib=%llu processes=%zu\n", paint.count(),
                static_cast<long long>(cpu.count()), static_cast<unsigned long long>(pss), processes.size());
    return 0;
}
