#pragma once
#include <nlohmann/json.hpp>

#include "shell/dispatcher.h"

namespace mv::shell {

// `native_monitors`, `native_windows`, `running_game` and `game_monitor` on the desktop and the process
// table of this system.
void register_displays_commands(Dispatcher& dispatcher);

// An answer built with its keys in the order the web client is promised, as the dispatcher's answer value.
CommandAnswer json_answer(const nlohmann::ordered_json& value);

}  // namespace mv::shell
