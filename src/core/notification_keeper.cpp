/*
 * Keeps notification pointers in order of arrival and hands back those that leave, so that the
 * caller can release them; it never dereferences or frees one itself.
 */
#include "notification_keeper.h"

#include <algorithm>

namespace vantrel {

std::vector<void*> KeptNotices::keep(void* notice, Clock::time_point now) {
    std::vector<void*> leaving = leave_expired(now);
    kept_.push_back({notice, now});
    // With `most` at 32, a 33rd unexpired notice pushes out the first; at 0 the new one leaves at
    // once.
    while (kept_.size() > limits_.most) {
        leaving.push_back(kept_.front().notice);
        kept_.pop_front();
    }
    return leaving;
}

bool KeptNotices::forget(void* notice) {
    const auto found = std::find_if(kept_.begin(), kept_.end(), [notice](const Kept& kept) { return kept.notice == notice; });
    if (found == kept_.end()) return false;
    kept_.erase(found);
    return true;
}

std::vector<void*> KeptNotices::leave_expired(Clock::time_point now) {
    std::vector<void*> leaving;
    // Stopping at the first unexpired entry relies on `now` never going backwards between calls to
    // keep.
    while (!kept_.empty() && kept_.front().since + limits_.longest <= now) {
        leaving.push_back(kept_.front().notice);
        kept_.pop_front();
    }
    return leaving;
}

std::vector<void*> KeptNotices::leave_all() {
    std::vector<void*> leaving;
    for (const Kept& kept : kept_) leaving.push_back(kept.notice);
    kept_.clear();
    return leaving;
}

}  // namespace vantrel
