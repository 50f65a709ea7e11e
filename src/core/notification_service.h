#pragma once

#include "result.h"

#include <optional>
#include <string>

namespace vantrel {

// One notification as the page asks for it.
struct Notice {
    std::string title;
    std::string body;
    // The open task it is about, when it is about one: its actions act on it.
    std::optional<std::string> todo_id;
};

enum class NoticeAction { complete, open };

// An action the person chose on a notification this process showed.
struct ChosenAction {
    NoticeAction action;
    std::string todo_id;
    // The desktop's token for raising our window in answer; empty when it gave none.
    std::string activation_token;
};

// Where chosen actions go. Called on the thread that runs GLib's default main
// context (the GTK main loop in the app), never on a delivery thread.
class NotificationActions {
public:
    virtual ~NotificationActions() = default;
    virtual void chosen(ChosenAction action) = 0;
};

// The desktop's notification service.
class NotificationService {
public:
    virtual ~NotificationService() = default;

    // Asks the desktop to show one notification and returns once it has
    // answered: success, or the desktop's own error text. May take long; it
    // runs on a delivery thread of its own.
    virtual Status show(const Notice& notice) = 0;
};

}  // namespace vantrel
