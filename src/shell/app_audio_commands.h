#pragma once
#include "shell/dispatcher.h"
#include "shell/platform_services.h"

namespace mv::shell {

// `engine_status`, `app_audio_start` and `app_audio_stop`.
void register_app_audio_commands(Dispatcher& dispatcher, const PlatformServices& backends);

}  // namespace mv::shell
