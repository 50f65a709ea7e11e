#include "dispatcher.h"

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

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

// The calls of each lane, the first one running, the others waiting for it.
// Shared with the work, which may outlive the dispatcher.
struct Dispatcher::Lanes {
    struct Call {
        std::function<void()> work;
        std::function<void()> refuse;
    };

    // Runs the lane's calls one after another on one pool thread, until none is left.
    static void start(const std::shared_ptr<Lanes>& lanes, Executor& executor, Runs runs, Lane lane) {
        const bool started = executor.run(runs, [lanes, lane] {
            std::unique_lock lock(lanes->mutex);
            std::deque<Call>& queue = lanes->calls[lane];
            while (!queue.empty()) {
                const std::function<void()> work = std::move(queue.front().work);
                lock.unlock();
                work();
                lock.lock();
                queue.pop_front();
            }
        });
        if (started) return;
        std::deque<Call> refused;
        {
            std::lock_guard lock(lanes->mutex);
            refused.swap(lanes->calls[lane]);
        }
        for (Call& call : refused) call.refuse();
    }

    std::mutex mutex;
    std::map<Lane, std::deque<Call>> calls;
};

Dispatcher::Dispatcher(const CommandTable& table, Host& host, Executor& executor)
    : table_(table), host_(host), executor_(executor), lanes_(std::make_shared<Lanes>()) {}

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
    const auto refuse = [shared_reply] { (*shared_reply)(fail(kBusy)); };
    if (command->lane == Lane::none) {
        if (!executor_.run(command->runs, std::move(work))) refuse();
        return;
    }
    {
        std::lock_guard lock(lanes_->mutex);
        std::deque<Lanes::Call>& calls = lanes_->calls[command->lane];
        calls.push_back({std::move(work), refuse});
        // The lane is running: its thread takes this call when those before it have ended.
        if (calls.size() > 1) return;
    }
    Lanes::start(lanes_, executor_, command->runs, command->lane);
}

}  // namespace vantrel
