#include "startup.h"

namespace vantrel {

namespace {

bool has_argument(std::span<char* const> argv, std::initializer_list<std::string_view> wanted) {
    for (const char* arg : argv) {
        if (!arg) continue;
        for (std::string_view candidate : wanted) {
            if (candidate == arg) return true;
        }
    }
    return false;
}

}  // namespace

bool asks_for_version(std::span<char* const> argv) { return has_argument(argv, {"-V", "--version"}); }

bool asks_for_automation(std::span<char* const> argv) { return has_argument(argv, {"--automation"}); }

std::string_view version_line() { return "vantrel 0.8.1\n"; }

}  // namespace vantrel
