/*
 * Routes background work to the pool of its kind, so that one kind filling its queue does not
 * cause another's work to be refused.
 */
#include "work_pools.h"

namespace vantrel {

bool WorkPools::run(Runs kind, std::function<void()> work) {
    switch (kind) {
    case Runs::list_service:
        return list_service_.submit(std::move(work));
    case Runs::account_site:
        return account_site_.submit(std::move(work));
    case Runs::waiting:
        return waiting_.submit(std::move(work));
    // Work marked ui shares the quick pool when it is passed here.
    case Runs::ui:
    case Runs::quick:
        break;
    }
    return quick_.submit(std::move(work));
}

}  // namespace vantrel
