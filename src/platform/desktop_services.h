#pragma once
// Small services of the desktop session: opening an address with the user's default handler, showing a
// notification, and starting the program again in place of this process.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace mv::platform {

// Opens `uri` with the system's default handler for its scheme (argv only, never a shell).
Status open_with_default_handler(const std::string& uri);

// Shows a desktop notification (org.freedesktop.Notifications).
Status show_desktop_notification(const std::string& app_name, const std::string& title,
                                 const std::string& body);

// Replaces this process by `executable` started with `args` (argument 0 included); answers only when
// that fails.
Status replace_process(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace mv::platform
