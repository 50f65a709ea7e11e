/*
 * Answers yes-or-no questions about the command line by exact comparison with fixed words, and
 * builds the version text.
 */
#include "startup.h"

#include "app_identity.h"

namespace vantrel {

namespace {

bool has_argument(std::span<char* const> argv, std::initializer_list<std::string_view> wanted) {
    for (const char* arg : argv) {
        // A null entry, such as argv's closing one, must be skipped before it is compared as a
        // string.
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

std::string version_line() { return std::string(kPackageName) + " " + std::string(kVersion) + "\n"; }

}  // namespace vantrel
