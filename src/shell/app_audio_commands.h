#pragma once
#include "shell/dispatcher.h"

namespace mv::shell {

// `engine_status`, `app_audio_start` and `app_audio_stop`.
void register_app_audio_commands(Dispatcher& dispatcher);

}  // namespace mv::shell
