#pragma once
#include "shell/dispatcher.h"
#include "shell/platform_services.h"

namespace mv::shell {

// `keep_awake`, `system_idle_ms`, `media_boost` and `gpu_scheduling` on this system's facilities.
void register_power_commands(Dispatcher& dispatcher, const PlatformServices& backends);

}  // namespace mv::shell
