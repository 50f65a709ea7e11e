#pragma once

#include "dispatcher.h"
#include "work_pools.h"

namespace vantrel {

// The GTK main loop is the main thread; the work pools run the background work.
class GtkExecutor final : public Executor {
public:
    void post_to_main(std::function<void()> work) override;
    bool run(Runs kind, std::function<void()> work) override { return pools_.run(kind, std::move(work)); }

private:
    WorkPools pools_;
};

// Runs the work on the GTK main loop; safe from any thread.
void post_to_gtk_main(std::function<void()> work);

}  // namespace vantrel
