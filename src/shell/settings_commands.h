#pragma once
#include "shell/dispatcher.h"

namespace mv::shell {

// `get_local_settings` and `set_hardware_acceleration`.
void register_settings_commands(Dispatcher& dispatcher);

}  // namespace mv::shell
