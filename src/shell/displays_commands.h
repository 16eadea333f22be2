#pragma once
#include "shell/dispatcher.h"
#include "shell/platform_services.h"

namespace mv::shell {

// `native_monitors`, `native_windows`, `running_game` and `game_monitor` on the desktop and the process
// table of this system.
void register_displays_commands(Dispatcher& dispatcher, const PlatformServices& backends);

}  // namespace mv::shell
