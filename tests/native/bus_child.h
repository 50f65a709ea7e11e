#pragma once

// A program beside the test on its session bus, its output kept in a file.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

// Started with `args` (the program's path first); stopped and reaped by its
// process id when this goes. Construction returns once it has printed a line.
class BusChild {
public:
    BusChild(std::vector<std::string> args, std::filesystem::path output) : output_(std::move(output)) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 200 && lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (lines().empty()) throw std::runtime_error("the program beside the test did not start: " + args.front());
    }
    ~BusChild() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    BusChild(const BusChild&) = delete;
    BusChild& operator=(const BusChild&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        std::ifstream in(output_);
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
};

}  // namespace vantrel::testing
