#pragma once
#include "shell/dispatcher.h"

namespace mv::shell {

// `app_log` and `read_app_log`.
void register_log_commands(Dispatcher& dispatcher);

}  // namespace mv::shell
