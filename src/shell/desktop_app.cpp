/*
 * Builds the whole desktop program inside one function, runs its event loop and ends the process.
 * Page requests go from the browser host to the bridge, which is built with the dispatcher, the
 * assets and the permissions; commands and facilities are registered before the loop starts. Many
 * callbacks hold references to this function's locals, so those objects must stay in scope while
 * the loop runs. Once it returns, the quit sequence runs, the host shuts down, and the process
 * either exits or is replaced for a restart.
 */
#include "shell/desktop_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/async_runtime.h"
#include "log/app_folders.h"
#include "log/app_log.h"
#include "manifest/build_config.h"
#include "media/loopback_capture.h"
#include "platform/desktop_notifier.h"
#include "platform/desktop_services.h"
#include "platform/displays.h"
#include "platform/event_loop.h"
#include "platform/global_shortcuts.h"
#include "platform/linux/chromium_host.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/registry.h"
#include "platform/linux/sni_tray.h"
#include "platform/single_instance.h"
#include "shell/command_registry.h"
#include "shell/deep_links.h"
#include "shell/desktop_facilities.h"
#include "shell/dispatcher.h"
#include "shell/global_shortcut_facility.h"
#include "shell/main_window.h"
#include "shell/page_bridge.h"
#include "shell/panic_hook.h"
#include "shell/placeholder_assets.h"
#include "shell/platform_services.h"
#include "shell/quit_sequence.h"
#include "shell/setup_app.h"
#include "shell/updater_facility.h"
#include "shell/window_facility.h"
#include "stream/stream_engine.h"
#include "stream/x11_monitor_query.h"
#include "whip/whip_start.h"

namespace mv::shell {

// The composition root: the Linux backends are chosen here and nowhere else in the shell.
void run_desktop_app(ShellBuilder builder, manifest::AppContext context) {
    const platform::ProcessInfo& process = builder.process;
    // An unknown program path becomes an empty path here. The scheme entry, the autostart entry
    // and the restart use this value, while the updater receives the optional itself.
    const std::filesystem::path executable =
        process.executable ? *process.executable : std::filesystem::path();

    // The single-instance decision was taken at start (a second start never gets here); this process
    // holds the listener for the life of the loop.
    std::function<void(SecondStart)>& on_second_instance = *builder.instance.on_second_instance;

    if (Status s = platform::init_desktop(); !s) panic("falha ao iniciar o Mirevalta: " + s.error());
    AsyncRuntime runtime;
    Dispatcher dispatcher(runtime);
    // The page engine and the main window come first: the browser's start is most of the program's, and
    // everything else is set up while it runs (no page request is answered before the loop runs).
    std::unique_ptr<manifest::AssetSource> assets =
        context.assets ? std::move(context.assets) : placeholder_assets();
    // `context.assets` may have been moved from by now, so everything below has to reach the
    // assets through `assets`.
    platform::ChromiumHostOptions page_engine;
    page_engine.user_data_dir = product_dir() / "browser";
    // The logo is optional: without `/logo.png` the splash option keeps its default.
    if (std::optional<manifest::Asset> logo = assets->get("/logo.png"))
        page_engine.splash_logo_png = logo->bytes;
    // The effective user id decides, so a start through sudo counts as root as well.
    page_engine.as_root = ::geteuid() == 0;
    page_engine.icon = context.default_window_icon;
    page_engine.log = [](std::string_view level, std::string_view text) {
        append_log_line(level, "webview", text);
    };
    // Giving up leaves through the event loop with code 1, so the shutdown steps after the loop
    // still run.
    page_engine.give_up = [] { platform::quit_event_loop(1); };
    std::unique_ptr<platform::WebHost> host = platform::make_chromium_host(std::move(page_engine));
    PageBridge bridge(*host, dispatcher, *assets, context.permissions);
    if (Status s =
            host->serve_app_scheme([&bridge](platform::WebRequest request, platform::WebResponder respond) {
                // The handler refers to the local bridge, and request and responder are moved on
                // because each belongs to this one call.
                bridge.handle(std::move(request), std::move(respond));
            });
        !s) {
        panic("falha ao iniciar o Mirevalta: " + s.error());
    }

    // Gathers what setup needs, with the tray, the scheme registration and the quit passed as
    // callables, so that `setup_app` is handed the Linux choices instead of making them.
    SetupInputs inputs{
        process.args,
        context,
        *host,
        bridge,
        [](platform::TrayOptions options, platform::TrayHandlers handlers) {
            return platform::create_sni_tray(std::move(options), std::move(handlers));
        },
        [&executable](const std::string& scheme) { return register_deep_link_scheme(executable, scheme); },
        [](int code) { platform::quit_event_loop(code); },
    };
    // Has to come before the second-instance handler below, which takes a reference to
    // `setup->away`; `setup` must therefore stay alive as long as that handler can run.
    auto setup = setup_app(inputs);
    if (!setup) panic("Failed to setup app: " + setup.error());
    platform::LibsecretStore secrets;
    platform::DesktopEntryRegistry registry;
    const PlatformServices platform_services = make_platform_services();
    // The engine is given its start, sound capture and monitor query as parts. The monitor query
    // takes the desktop backend out of `platform_services`, which is declared earlier for that
    // reason.
    stream::StreamEngine engine(
        runtime,
        stream::StreamEngineParts{
            whip::make_whip_start(runtime),
            [](std::uint32_t pid, bool include, stream::CaptureStopFlag stop, media::AudioSinkPtr sink) {
                return media::start_loopback_capture(pid, include, std::move(stop), std::move(sink));
            },
            stream::x11_monitor_query(*platform_services.desktop),
        },
        stream::built_in_engine_config());
    CommandServices services{process, secrets, platform_services};
    // These pointers are null by default, and setting them is what switches groups on: `stream`
    // brings the stream commands, `manifest` and `registry` together bring the delta update
    // command.
    services.stream = &engine;
    services.manifest = &context.config;
    services.registry = &registry;
    register_all_commands(dispatcher, services);

    DeepLinks links(context.config.deep_link_schemes());
    // Records the link of this process's own start. No event is sent for it; the page gets it by
    // asking for the current link.
    links.offer(process.args);
    // Assigns through the reference taken at the top, so the instance listener's callback slot is
    // filled here. A second start with a link updates the current link and sends the page a
    // one-element array, the same shape the current-link query answers. `away.show()` runs with or
    // without a link.
    on_second_instance = [&links, &bridge, &away = *setup->away](SecondStart start) {
        if (auto link = links.offer(start.args))
            bridge.emit_event(kDeepLinkEvent, nlohmann::ordered_json::array({*link}));
        away.show();
    };
    register_window_facilities(bridge, *host, context);
    // A restart ends this program as a quit does (the stream stopped, the browser closed) before the new one
    // takes its place.
    std::optional<std::vector<std::string>> restart_args;
    const std::unique_ptr<platform::DesktopNotifier> notifier = platform::make_desktop_notifier("Mirevalta");
    // The restart callback just stores the arguments and asks the loop to end. The replacement
    // itself happens after the shutdown steps, where `restart_args` tells a restart from an
    // ordinary quit.
    register_desktop_facilities(bridge, DesktopFacilityInputs{executable, process.args, links,
                                                              [&restart_args](std::vector<std::string> args) {
                                                                  restart_args = std::move(args);
                                                                  platform::quit_event_loop(0);
                                                              },
                                                              *notifier});
    UpdaterSettings update_settings{
        updater_endpoint(context.config), &context.config, process.executable, {}};
    // Set before the settings are moved into the updater on the next line; a later change to this
    // local would not reach it.
    update_settings.loopback_http = manifest::ENGINE_LOOPBACK_HTTP;
    UpdaterFacility updater(runtime, std::move(update_settings), registry);
    register_updater_facility(bridge, updater);
    // Last of the facilities: no shortcut is held until the page registers its own.
    GlobalShortcutFacility shortcuts(platform::make_key_grabber());
    register_global_shortcut_facility(bridge, shortcuts);

    // Blocks here until the loop is told to quit, so whatever must be registered for the page has
    // to be registered above.
    const int code = platform::run_event_loop();
    // Shutdown is spelled out because `std::exit` does not destroy this function's locals: nothing
    // here may rely on their destructors to stop work or close the browser.
    run_quit_sequence(QuitParts{runtime, engine});
    host->shut_down();
    if (restart_args) {
        // A successful replacement does not return, so the lines after it are the failure path. It
        // exits with 1 although the restart ended the loop with 0.
        const Status replaced = platform::replace_process(executable, *restart_args);
        append_log_line("error", "app", "o Mirevalta não reabriu: " + replaced.error());
        std::exit(1);
    }
    std::exit(code);
}

}  // namespace mv::shell
