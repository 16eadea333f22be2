#include "shell/desktop_app.h"

#include <cstdlib>

#include "common/async_runtime.h"
#include "platform/event_loop.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/webkit_host.h"
#include "shell/command_registry.h"
#include "shell/dispatcher.h"
#include "shell/page_bridge.h"
#include "shell/panic_hook.h"
#include "shell/placeholder_assets.h"
#include "shell/setup_app.h"
#include "shell/window_facility.h"

namespace mv::shell {

// The composition root: the Linux backends are chosen here and nowhere else in the shell.
void run_desktop_app(ShellBuilder builder, manifest::AppContext context) {
    if (Status s = platform::init_desktop(); !s)
        panic("falha ao iniciar o Mirevalta: " + s.error());
    AsyncRuntime runtime;
    Dispatcher dispatcher(runtime);
    platform::LibsecretStore secrets;
    register_all_commands(dispatcher, CommandServices{builder.process, secrets});

    std::unique_ptr<platform::WebHost> host = platform::make_webkit_host();
    std::unique_ptr<manifest::AssetSource> assets =
        context.assets ? std::move(context.assets) : placeholder_assets();
    PageBridge bridge(*host, dispatcher, *assets);
    if (Status s =
            host->serve_app_scheme([&bridge](platform::WebRequest request, platform::WebResponder respond) {
                bridge.handle(std::move(request), std::move(respond));
            });
        !s) {
        panic("falha ao iniciar o Mirevalta: " + s.error());
    }
    register_window_facilities(bridge, *host, context);

    if (Status s = setup_app(SetupInputs{builder.process.args, context, *host, bridge}); !s) {
        panic("Failed to setup app: " + s.error());
    }
    platform::run_event_loop();
    std::exit(0);
}

}  // namespace mv::shell
