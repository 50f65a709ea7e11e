/*
 * Hands work from any thread to the GTK main loop as a heap-allocated function, which GLib runs
 * once and then deletes through the destroy callback.
 */
#include "gtk_executor.h"

#include <glib.h>

namespace vantrel {

namespace {

gboolean run_posted_cb(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted_cb(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_gtk_main(std::function<void()> work) {
    // When the caller already owns the main context, the work runs at once, before this returns.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted_cb, new std::function<void()>(std::move(work)),
                               delete_posted_cb);
}

void GtkExecutor::post_to_main(std::function<void()> work) { post_to_gtk_main(std::move(work)); }


}  // namespace vantrel
