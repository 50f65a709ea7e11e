#pragma once

#include "bridge.h"
#include "gtk_caption.h"
#include "notification_service.h"
#include "pointer_presses.h"
#include "startup.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

// The one window: the configuration, the web view with the private origin,
// the bridge, the navigation policy, message boxes and, when asked, automation.
class MainWindow {
public:
    // With `page_caption` the page's header row is the window's caption.
    static Result<std::unique_ptr<MainWindow>> create(const WindowConfig& config, Dispatcher& dispatcher, bool automation,
                                                      bool page_caption);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_; }
    GtkCaption& caption() const { return *caption_; }

    // A notification action the person chose: "Open" raises and focuses the
    // window first; both go to the page as `vantrel-notification-action`.
    void answer_notification(const ChosenAction& chosen);

    // Shows the window, hidden or not, and raises it.
    void show();
    // Shows the window and asks the page to open the task's editor
    // (`vantrel-open-task`), once the page is there to take it. An ID that
    // cannot name a task goes as none, which the page says it cannot find.
    void open_task(const std::string& todo_id);

    // Closing the window, from its caption, the window manager or Alt+F4,
    // hides it and then calls `closed`, which decides whether the program ends.
    void on_close(std::function<void()> closed) { closed_ = std::move(closed); }

private:
    MainWindow() = default;
    static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean delete_cb(GtkWidget*, GdkEvent*, gpointer self);
    void open_waiting_tasks();

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::unique_ptr<PointerPresses> presses_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<GtkCaption> caption_;
    std::function<void()> closed_;
    // The page has loaded, so its listeners are there; until then the tasks
    // to open wait here.
    bool page_loaded_ = false;
    std::vector<ReplyJson> tasks_to_open_;
};

// Fits the window labelled `label` to its monitor's work area; failures leave it as it is.
void fit_window_to_work_area(const char* label);

}  // namespace vantrel
