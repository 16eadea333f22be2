#include "platform/main_thread.h"

#include <glib.h>

#include <memory>

namespace mv::platform {

void post_to_main_thread(std::function<void()> work) {
    // An idle source always queues, so posts run in the order they were made, also from the main thread.
    auto* job = new std::function<void()>(std::move(work));  // owned by the source until it is destroyed
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));  // owned by the source until it is destroyed
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace mv::platform
