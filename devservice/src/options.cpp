/*
 * Turns the command line into an Options value, or into a message about the first argument it
 * cannot accept. Arguments are read from left to right over the defaults in Options, so a repeated
 * option keeps its last value. Checks cover the form of each value only; whether an account exists
 * is settled later by main.
 */
#include "options.h"

#include <charconv>

namespace devservice {
namespace {

std::optional<int> parse_int(const std::string& text, int min, int max) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: 80x stops short of end, and empty text sets ec. Both bounds
    // are inclusive.
    if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace

std::variant<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            // Advances the loop's own index, so the value is not read again as an argument. It is
            // taken as it stands: after --db, even --seed would be the path.
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after help, so a faulty argument further along still gives an error.
            options.help = true;
        } else if (arg == "--test-hooks") {
            options.test_hooks = true;
        } else if (arg == "--port" || arg == "--db" || arg == "--seed" || arg == "--page-size" ||
                   arg == "--auto-approve" || arg == "--demo-tasks") {
            auto given = value();
            if (!given) return arg + " needs a value";
            if (arg == "--port") {
                auto port = parse_int(*given, 0, 65535);
                if (!port) return "--port takes a number from 0 to 65535";
                options.port = *port;
            } else if (arg == "--db") {
                if (given->empty()) return "--db takes a file path";
                options.db = *given;
            } else if (arg == "--seed") {
                if (*given == "demo") options.seed = Seed::demo;
                else if (*given == "none") options.seed = Seed::none;
                else return "--seed takes demo or none";
            } else if (arg == "--demo-tasks") {
                auto count = parse_int(*given, 0, 100000);
                if (!count) return "--demo-tasks takes a number from 0 to 100000";
                options.demo_tasks = *count;
            } else if (arg == "--page-size") {
                auto size = parse_int(*given, 1, 1000);
                if (!size) return "--page-size takes a number from 1 to 1000";
                options.page_size = *size;
            } else {
                // The one branch left for this list of names is --auto-approve; a new option with
                // a value needs its own test above.
                if (given->find('@') == std::string::npos) return "--auto-approve takes an e-mail address";
                options.auto_approve = *given;
            }
        } else {
            return "Unknown argument: " + arg;
        }
    }
    return options;
}

}  // namespace devservice
