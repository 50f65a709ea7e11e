#include "dispatcher.h"

#include <exception>
#include <memory>

namespace vantrel {

namespace {

constexpr const char* kBusy = "Too many calls of this kind are waiting. Try again in a moment.";

CommandResult run_body(const Command& command, Json args, Host& host) {
    Result<Args> decoded = decode_args(command, std::move(args));
    if (!decoded) return fail(decoded.error());
    try {
        return command.body(*decoded, host);
    } catch (const std::exception& e) {
        // A body that throws is a bug; the page still gets an answer.
        return fail(std::string("Command ") + std::string(command.name) + " failed: " + e.what());
    }
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, Host& host, Executor& executor)
    : table_(table), host_(host), executor_(executor) {}

void Dispatcher::dispatch(std::string_view name, Json args, ReplyFn reply) {
    const Command* command = find_command(table_, name);
    if (!command) {
        reply(fail(unknown_command_text(name)));
        return;
    }
    if (command->runs == Runs::ui) {
        reply(run_body(*command, std::move(args), host_));
        return;
    }
    auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
    // Background work may outlive this router (a call still stuck at shutdown),
    // so it holds the host and the executor, not the dispatcher.
    auto work = [&host = host_, &executor = executor_, command, args = std::move(args), shared_reply]() mutable {
        CommandResult result = run_body(*command, std::move(args), host);
        executor.post_to_main([shared_reply, result = std::move(result)]() mutable {
            (*shared_reply)(std::move(result));
        });
    };
    if (!executor_.run(command->runs, std::move(work))) (*shared_reply)(fail(kBusy));
}

}  // namespace vantrel
