#pragma once
#include "platform/process.h"

namespace mv::shell {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
inline constexpr int kExitContextPanicked = 101;

// The program's own entry: start-up duties of the self-updater, then the desktop shell. Never returns.
[[noreturn]] void run(platform::ProcessInfo process, platform::ProcessLauncher& launcher);

}  // namespace mv::shell
