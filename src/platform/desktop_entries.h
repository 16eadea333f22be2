#pragma once
// The user's desktop entries: the handler of the program's link scheme and the start at logon.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace mv::platform {

// "$XDG_DATA_HOME/applications" (default ~/.local/share/applications), read from the environment at
// each call.
std::filesystem::path user_applications_dir();
// "$XDG_CONFIG_HOME/autostart" (default ~/.config/autostart).
std::filesystem::path user_autostart_dir();

// Writes `text` as the desktop entry `file_name` in `dir` through a temporary file.
Status write_desktop_entry(const std::filesystem::path& dir, const std::string& file_name,
                           const std::string& text);

// Makes the entry `file_name` of the applications folder the default handler of "x-scheme-handler/{scheme}".
Status set_default_scheme_handler(const std::string& scheme, const std::string& file_name);

}  // namespace mv::platform
