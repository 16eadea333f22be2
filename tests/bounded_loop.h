#pragma once
// Runs a GLib main loop with a time bound: a test whose awaited event never comes ends at the bound and
// fails on its own assertions instead of holding up the whole run.
#include <glib.h>

namespace mv::test {

// Runs `loop` until something in it quits the loop, or for at most `seconds`.
inline void run_loop_at_most(GMainLoop* loop, guint seconds) {
    struct Bound {
        GMainLoop* loop;
        bool ran_out = false;
    } bound{loop};
    const guint deadline = g_timeout_add_seconds(
        seconds,
        [](gpointer b) -> gboolean {
            auto* me = static_cast<Bound*>(b);
            me->ran_out = true;
            g_main_loop_quit(me->loop);
            return G_SOURCE_REMOVE;
        },
        &bound);
    g_main_loop_run(loop);
    // A deadline that ran out has removed itself already.
    if (!bound.ran_out) g_source_remove(deadline);
}

}  // namespace mv::test
