#pragma once

#include "bridge.h"
#include "gtk_caption.h"
#include "notification_service.h"
#include "pointer_presses.h"
#include "startup.h"

#include <webkit2/webkit2.h>

#include <memory>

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

private:
    MainWindow() = default;

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::unique_ptr<PointerPresses> presses_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<GtkCaption> caption_;
};

// Fits the window labelled `label` to its monitor's work area; failures leave it as it is.
void fit_window_to_work_area(const char* label);

}  // namespace vantrel
