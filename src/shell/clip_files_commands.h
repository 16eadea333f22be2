#pragma once
#include "shell/dispatcher.h"
#include "shell/platform_services.h"

namespace mv::shell {

// `native_clip_read` and `native_clip_reveal` on the clips folder of the streaming engine.
void register_clip_files_commands(Dispatcher& dispatcher, const PlatformServices& backends);

}  // namespace mv::shell
