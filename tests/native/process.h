#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace vantrel::testing {

struct ProcessResult {
    std::string output;
    int status = -1;
};

// Runs a shell command line and collects what it printed and its exit status.
inline ProcessResult run_shell(const std::string& command_line) {
    ProcessResult result;
    FILE* pipe = popen(command_line.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), read);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

}  // namespace vantrel::testing
