#pragma once

#include "dispatcher.h"
#include "thread_pool.h"

namespace vantrel {

// The GTK main loop is the main thread; two pools run the background work.
class GtkExecutor final : public Executor {
public:
    void post_to_main(std::function<void()> work) override;
    void run_task(std::function<void()> work) override;
    void run_blocking(std::function<void()> work) override;

private:
    ThreadPool tasks_{4};
    ThreadPool blocking_{64};
};

// Runs the work on the GTK main loop; safe from any thread.
void post_to_gtk_main(std::function<void()> work);

}  // namespace vantrel
