#pragma once
#include <filesystem>

#include "common/result.h"
#include "shell/dispatcher.h"

namespace mv::shell {

// `mark_healthy` and `current_version_info`. `running` is the executable's path as read at start.
void register_update_commands(Dispatcher& dispatcher, Result<std::filesystem::path> running);

}  // namespace mv::shell
