#include "shell/desktop_app.h"

#include <cstdlib>

#include "platform/event_loop.h"
#include "shell/panic_hook.h"

namespace mv::shell {

void run_desktop_app(ShellBuilder builder, manifest::AppContext context) {
    (void)builder;
    (void)context;
    if (Status s = platform::init_desktop(); !s) panic("falha ao iniciar o Mirevalta: " + s.error());
    platform::run_event_loop();
    std::exit(0);
}

}  // namespace mv::shell
