#include "platform/event_loop.h"

#include <X11/Xlib.h>
#include <glib.h>

#include <cstdlib>
#include <string>

namespace mv::platform {

namespace {

GMainLoop* main_loop() {
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);  // lives as long as the program
    return loop;
}

}  // namespace

Result<void> init_desktop() {  // Xlib defines a macro named Status
    // The page engine and every desktop facility draw on the X display: without one the program cannot run.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return fail("cannot open display: " + std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    }
    XCloseDisplay(display);
    return {};
}

void run_event_loop() {
    g_main_loop_run(main_loop());
}

void quit_event_loop(int code) {
    g_main_loop_quit(main_loop());
    std::exit(code);
}

}  // namespace mv::platform
