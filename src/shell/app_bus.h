#pragma once

#include "result.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What another program asks of the window through the bus: Show() shows it,
// OpenTask(todo_id) shows it and opens that task's editor. The ID is as it
// came; the window decides whether it names a task.
struct WindowRequest {
    enum class Kind { show, open_task };
    Kind kind = Kind::show;
    std::string todo_id;
};

// The app on the session bus: the well-known name app.pellory.list and, on
// /app/pellory/list, the interface app.pellory.list.Window with Show() and
// OpenTask(s todo_id). The methods are exported before the name is asked
// for, so a launch that finds the name held always finds them too, however
// close together two launches come.
class AppBus {
public:
    // The session bus with the window's methods exported, or why there is none.
    static Result<std::unique_ptr<AppBus>> connect();
    ~AppBus();
    AppBus(const AppBus&) = delete;
    AppBus& operator=(const AppBus&) = delete;

    // Asks for the name, never queueing for it: true when this process holds it.
    bool claim();

    // Asks the process that holds the name to show its window, or to open
    // the task; waits for its answer.
    Status hand_over(const std::optional<std::string>& todo_id);

    // On the main loop. The window takes the requests from here on, and those
    // that came before it existed now.
    void serve(std::function<void(const WindowRequest&)> window);

private:
    explicit AppBus(GDBusConnection* connection) : connection_(connection) {}
    static void method_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    void take(WindowRequest request);

    GDBusConnection* connection_;
    guint registration_ = 0;
    std::function<void(const WindowRequest&)> window_;
    std::vector<WindowRequest> early_;
};

}  // namespace vantrel
