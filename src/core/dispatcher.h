#pragma once

#include "command.h"

#include <functional>
#include <memory>

namespace vantrel {

// Where the dispatcher runs work: the main loop, and a pool for each kind of
// background work. The shell backs it with the GTK main loop; the console
// with its own loop.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post_to_main(std::function<void()> work) = 0;
    // False when that kind of work is already queued as far as it may be.
    [[nodiscard]] virtual bool run(Runs kind, std::function<void()> work) = 0;
};

using ReplyFn = std::function<void(CommandResult)>;

// Routes one call to its command. Called on the main thread; the reply is
// always delivered exactly once on the main thread.
class Dispatcher {
public:
    Dispatcher(const CommandTable& table, Host& host, Executor& executor);

    void dispatch(std::string_view name, Json args, ReplyFn reply);

    struct Lanes;

private:
    const CommandTable& table_;
    Host& host_;
    Executor& executor_;
    std::shared_ptr<Lanes> lanes_;
};

}  // namespace vantrel
