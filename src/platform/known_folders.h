#pragma once
#include <filesystem>

namespace mv::platform {

// The per-user folder that stands where Windows' local application data would: LOCALAPPDATA when it is set
// to an absolute path, else the XDG data home, else the system's temporary folder.
std::filesystem::path local_app_data();

// The user's Videos folder (XDG user dirs), or ~/Videos when none is configured.
std::filesystem::path videos_dir();

}  // namespace mv::platform
