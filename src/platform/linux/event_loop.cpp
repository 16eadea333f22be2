#include "platform/event_loop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace mv::platform {

namespace {

// The code the loop was asked to end with; only the main thread touches it.
int exit_code = 0;

}  // namespace

Status init_desktop() {
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open display: " + std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    }
    return {};
}

int run_event_loop() {
    gtk_main();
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
    gtk_main_quit();
}

}  // namespace mv::platform
