/*
 * Builds the main window, the deep-link registrations and the tray, in that order, and wires the
 * window and tray events to one MainWindowAway and the page bridge. A failed window or tray ends
 * the step with an error and a missing icon ends in a panic, while a failed scheme registration
 * only ends its loop.
 */
#include "shell/setup_app.h"

#include "log/app_log.h"
#include "shell/browser_args.h"
#include "shell/local_settings.h"
#include "shell/main_window.h"
#include "shell/panic_hook.h"
#include "shell/tray_menu.h"
#include "shell/window_facility.h"

namespace mv::shell {

namespace {

void resize_events(PageBridge& bridge, platform::WebWindowEvents& events) {
    events.on_resized = [&bridge](int width, int height) {
        bridge.emit_event(kWindowResizedEvent, nlohmann::ordered_json{{"width", width}, {"height", height}});
    };
}

}  // namespace

Result<SetupResult> setup_app(const SetupInputs& in) {
    const bool minimized = started_minimized(in.args);
    auto away = std::make_unique<MainWindowAway>(in.host);
    if (const manifest::WindowSettings* entry = in.context.config.window(kMainLabel)) {
        const LocalSettings settings = load_local_settings();
        const platform::WebWindowOptions options =
            main_window_options(*entry, settings.hardwareAcceleration, minimized, in.bridge.init_script());
        platform::WebWindowEvents events;
        // The handlers capture the object behind the unique_ptr, not the local variable, so moving
        // `away` into the result leaves their references valid.
        events.on_close_requested = [&away = *away] { return away.on_close_requested(); };
        resize_events(in.bridge, events);
        auto created = in.host.create_window(options, std::move(events));
        if (!created) return fail(created.error());
    }
    for (const std::string& scheme : in.context.config.deep_link_schemes()) {
        if (!in.register_scheme(scheme)) break;  // links of the scheme then do not reach the program
    }
    if (!in.context.default_window_icon) panic("ícone do app");
    platform::TrayHandlers handlers;
    handlers.on_menu_item = [&away = *away, &bridge = in.bridge, quit = in.quit](const std::string& id) {
        switch (tray_choice(id)) {
            case TrayChoice::ShowMainWindow:
                away.show();
                break;
            case TrayChoice::Quit:
                quit(0);
                break;
            case TrayChoice::SendToPage:
                bridge.emit_event(kTrayActionEvent, id);
                break;
        }
    };
    handlers.on_icon_event = [&away = *away](platform::TrayIconEvent event) {
        if (event == platform::TrayIconEvent::LeftClickUp) away.show();
    };
    handlers.on_host_changed = [&away = *away](bool present) { away.set_tray_host(present); };
    auto tray = in.make_tray(
        platform::TrayOptions{"main", "Mirevalta", *in.context.default_window_icon, tray_menu_entries()},
        std::move(handlers));
    if (!tray) return fail(tray.error());
    // The host's present state is set here, before started_minimized() runs, since on_host_changed
    // only reports on being called.
    away->set_tray_host((*tray)->host_present());
    if (minimized) {
        append_log_line("info", "app", "aberto com o Windows: fica na bandeja");
        away->started_minimized();
    }
    // Members are destroyed in reverse order, so the tray goes before the MainWindowAway that its
    // handlers refer to.
    return SetupResult{std::move(away), std::move(*tray)};
}

}  // namespace mv::shell
