#pragma once

#include "result.h"

#include <string>

namespace vantrel {

// The desktop's notification service.
class NotificationService {
public:
    virtual ~NotificationService() = default;

    // Asks the desktop to show one notification and returns once it has
    // answered: success, or the desktop's own error text. May take long; it
    // runs on a delivery thread of its own.
    virtual Status show(const std::string& title, const std::string& body) = 0;
};

}  // namespace vantrel
