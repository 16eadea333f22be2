#include "platform/event_loop.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace mv::platform {

Status init_desktop() {
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open display: " + std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    }
    return {};
}

void run_event_loop() {
    gtk_main();
}

void quit_event_loop(int code) {
    gtk_main_quit();
    std::exit(code);
}

}  // namespace mv::platform
