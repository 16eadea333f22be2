#include "shell/desktop_app.h"

#include <cstdlib>

#include "common/async_runtime.h"
#include "platform/event_loop.h"
#include "shell/command_registry.h"
#include "shell/dispatcher.h"
#include "shell/panic_hook.h"

namespace mv::shell {

void run_desktop_app(ShellBuilder builder, manifest::AppContext context) {
    (void)context;
    AsyncRuntime runtime;
    Dispatcher dispatcher(runtime);
    register_all_commands(dispatcher, CommandServices{builder.process});
    if (Status s = platform::init_desktop(); !s) panic("falha ao iniciar o Mirevalta: " + s.error());
    platform::run_event_loop();
    std::exit(0);
}

}  // namespace mv::shell
