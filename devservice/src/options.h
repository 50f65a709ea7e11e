#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace devservice {

enum class Seed { none, demo };

struct Options {
    int port = 0;
    std::string db = ":memory:";
    Seed seed = Seed::none;
    int page_size = 100;
    // The demo account is filled with generated tasks until it sees this many.
    std::optional<int> demo_tasks;
    std::optional<std::string> auto_approve;
    bool test_hooks = false;
    bool help = false;
};

inline constexpr const char* usage_text =
    "Usage: vantrel-devservice [--port N] [--db PATH] [--seed demo|none] [--page-size N]\n"
    "                          [--auto-approve EMAIL] [--demo-tasks N] [--test-hooks]\n";

// Either the options or a message naming the faulty argument.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args);

}  // namespace devservice
