// The command console: the app's dispatcher and command bodies without a
// window. One JSON request a line on standard input,
//   {"id": <any>, "command": "<name>", "args": {...}}
// and one JSON reply a line on standard output as each call completes,
//   {"id": <id>, "ok": <value>}  or  {"id": <id>, "error": "<text>"}.
// With --list-commands it prints the command table instead, one command a line,
//   {"name": "<name>", "args": [{"key": "<key>", "kind": "<kind>"}, ...], "runs": "<thread kind>"}.

#include "build_facts.h"
#include "command_table.h"
#include "console_host.h"
#include "dispatcher.h"
#include "json_text.h"
#include "line_reader.h"
#include "queue_executor.h"

#include <corvane/outside_json.h>

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vantrel {
namespace {

void write_reply(const Json& id, CommandResult result) {
    std::string lead = "{\"id\":";
    append_json(lead, ReplyJson(id));
    lead += ',';
    std::string line = envelope_text(lead, std::move(result));
    line += '\n';
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
}

const char* kind_name(ArgKind kind) {
    switch (kind) {
    case ArgKind::text:
        return "text";
    case ArgKind::optional_text:
        return "optional_text";
    case ArgKind::json_value:
        return "json_value";
    case ArgKind::optional_json_value:
        return "optional_json_value";
    case ArgKind::number:
        return "number";
    }
    return "unknown";
}

const char* runs_name(Runs runs) {
    switch (runs) {
    case Runs::ui:
        return "ui";
    case Runs::quick:
        return "quick";
    case Runs::list_service:
        return "list_service";
    case Runs::account_site:
        return "account_site";
    case Runs::waiting:
        return "waiting";
    }
    return "unknown";
}

// Straight from the table the dispatcher uses, so tools that sweep every command need no list of their own.
void list_commands(const CommandTable& commands) {
    for (const Command& command : commands) {
        ReplyJson line;
        line["name"] = command.name;
        line["args"] = ReplyJson::array();
        for (const ArgSpec& spec : command.args) line["args"].push_back({{"key", spec.key}, {"kind", kind_name(spec.kind)}});
        line["runs"] = runs_name(command.runs);
        std::cout << line.dump() << '\n';
    }
    std::cout << std::flush;
}

int usage() {
    std::cerr << "usage: vantrel-console [--answer-open PATH|cancel] [--answer-save PATH|FOLDER/|cancel]\n"
                 "       vantrel-console --list-commands\n"
                 "Reads one JSON request a line: {\"id\": ..., \"command\": \"...\", \"args\": {...}}\n";
    return 2;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    using namespace vantrel;
    // Replies may carry tens of megabytes (a snapshot); C stdio's character-at-a-time sync would dominate.
    std::ios::sync_with_stdio(false);
    // Large requests and replies cross a pipe in fewer, larger pieces.
    (void)::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    ConsoleHost::DialogAnswers answers;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list-commands" && argc == 2) {
            listing = true;
        } else if ((arg == "--answer-open" || arg == "--answer-save") && i + 1 < argc) {
            (arg == "--answer-open" ? answers.open : answers.save) = argv[++i];
        } else {
            return usage();
        }
    }

    ConsoleHost host(std::move(answers));
    AppState state(this_build());
    const CommandTable commands = make_command_table(state);
    if (listing) {
        list_commands(commands);
        return std::cout ? 0 : 1;
    }
    // Requests and replies are handled on this thread, as the window's main loop handles them in the app.
    QueueExecutor loop;
    Dispatcher dispatcher(commands, host, loop);

    bool input_ended = false;
    std::size_t pending = 0;

    const auto handle_line = [&](std::string_view line, std::size_t spare) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) return;
        // A value that nests too deep is refused alone, so the call is still answered by its id.
        Json request = corvane::parse_outside_call(line, "args", spare);
        if (!request.is_object()) {
            write_reply(nullptr, fail("The request is not a JSON object"));
            return;
        }
        const Json id = request.contains("id") ? request["id"] : Json(nullptr);
        if (id.is_discarded()) {
            write_reply(nullptr, fail("The request's id nests deeper than the " + std::to_string(corvane::kJsonNestingLimit) +
                                      " levels a call may have"));
            return;
        }
        if (!request.contains("command") || !request["command"].is_string()) {
            write_reply(id, fail("The request names no command"));
            return;
        }
        ++pending;
        Json args = Json::object();
        if (const auto found = request.find("args"); found != request.end()) args = std::move(*found);
        dispatcher.dispatch(request["command"].get<std::string>(), std::move(args), [&pending, id](CommandResult result) {
            write_reply(id, std::move(result));
            --pending;
        });
    };

    std::thread reader([&loop, &handle_line, &input_ended] {
        LineReader lines(STDIN_FILENO, corvane::kOutsideJsonPadding);
        while (std::optional<Line> line = lines.next()) {
            // Shared, not copied: a request may carry tens of megabytes.
            auto request = std::make_shared<const Line>(std::move(*line));
            loop.post_to_main([&handle_line, request] { handle_line(request->text(), request->spare()); });
        }
        loop.post_to_main([&input_ended] { input_ended = true; });
    });
    loop.run_until([&] { return input_ended && pending == 0; });
    reader.join();
    return 0;
}
