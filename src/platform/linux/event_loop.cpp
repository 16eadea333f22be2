#include "platform/event_loop.h"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <glib.h>

#include <string>

namespace mv::platform {

namespace {

GMainLoop* main_loop() {
    static GMainLoop* loop = g_main_loop_new(nullptr, FALSE);  // lives as long as the program
    return loop;
}

// The code the loop was asked to end with; only the main thread touches it.
int exit_code = 0;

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

int run_event_loop() {
    g_main_loop_run(main_loop());
    // Answers queued on the session bus (the tray's reply to the call that asked to quit) go out before
    // anything else ends.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    return exit_code;
}

void quit_event_loop(int code) {
    exit_code = code;
    // The loop ends once the handler that asked has returned, so its caller is answered first.
    g_main_loop_quit(main_loop());
}

}  // namespace mv::platform
