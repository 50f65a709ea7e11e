#pragma once

#include "command.h"
#include "thread_pool.h"

#include <functional>

namespace vantrel {

// A pool for each kind of background work, sized for what that kind waits on.
class WorkPools {
public:
    [[nodiscard]] bool run(Runs kind, std::function<void()> work);

private:
    ThreadPool quick_{4, 256};
    // Each request ends by its own time limit; a slow service fills this pool alone.
    ThreadPool list_service_{64, 1024};
    ThreadPool account_site_{8, 64};
    ThreadPool waiting_{16, 64};
};

}  // namespace vantrel
