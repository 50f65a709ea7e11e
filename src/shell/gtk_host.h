#pragma once

#include "host.h"

#include <gtk/gtk.h>

#include <atomic>

namespace vantrel {

// The desktop behind the command bodies: the window shell's version, the
// native file dialogs, which always run on the GTK main loop, and the
// desktop's notification server.
class GtkHost final : public Host {
public:
    explicit GtkHost(std::shared_ptr<NotificationService> notifications) : notifications_(std::move(notifications)) {}

    std::string shell_version() const override;
    FileChoice choose_file_to_open(std::string_view title) override;
    FileChoice choose_file_to_save(std::string_view title, std::string_view suggested_name,
                                   const std::vector<FileFilter>& filters) override;
    std::shared_ptr<NotificationService> notification_service() override;

    void set_parent(GtkWindow* window) { parent_ = window; }
    // Read on the main loop only, by the title bar commands.
    void set_caption(CaptionWindow* caption) { caption_ = caption; }
    CaptionWindow* caption_window() override { return caption_; }

private:
    FileChoice run_chooser(GtkFileChooserAction action, std::string title, std::string suggested_name,
                           std::vector<FileFilter> filters);

    const std::shared_ptr<NotificationService> notifications_;
    std::atomic<GtkWindow*> parent_{nullptr};
    CaptionWindow* caption_ = nullptr;
};

}  // namespace vantrel
