#include "shell/setup_app.h"

#include "shell/browser_args.h"
#include "shell/local_settings.h"
#include "shell/log/app_log.h"
#include "shell/main_window.h"
#include "shell/window_facility.h"

namespace mv::shell {

namespace {

void resize_events(PageBridge& bridge, platform::WebWindowEvents& events) {
    events.on_resized = [&bridge](int width, int height) {
        bridge.emit_event(kWindowResizedEvent, nlohmann::json{{"width", width}, {"height", height}});
    };
}

}  // namespace

Status setup_app(const SetupInputs& in) {
    const bool minimized = started_minimized(in.args);
    if (const manifest::WindowSettings* entry = in.context.config.window(kMainLabel)) {
        const LocalSettings settings = load_local_settings();
        const platform::WebWindowOptions options =
            main_window_options(*entry, settings.hardwareAcceleration, minimized, in.bridge.init_script());
        platform::WebWindowEvents events;
        events.on_close_requested = [&host = in.host] {
            platform::WebWindow* main = host.find_window(kMainLabel);
            return main != nullptr && hide_main_on_close(*main);
        };
        resize_events(in.bridge, events);
        auto created = in.host.create_window(options, std::move(events));
        if (!created)
            return fail(created.error());
    }
    if (minimized)
        append_log_line("info", "app", "aberto com o Windows: fica na bandeja");
    return {};
}

}  // namespace mv::shell
