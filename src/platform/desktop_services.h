#pragma once
// Small services of the desktop session: opening an address with the user's default handler, and starting
// the program again in place of this process.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace mv::platform {

// Opens `uri` with the system's default handler for its scheme (argv only, never a shell).
Status open_with_default_handler(const std::string& uri);

// Whether `executable` can take this process's place (it exists and may be run).
Status can_replace_process(const std::filesystem::path& executable);
// Replaces this process by `executable` started with `args` (argument 0 included), none of this process's
// descriptors but the standard streams carried over; answers only when that fails.
Status replace_process(const std::filesystem::path& executable, const std::vector<std::string>& args);

}  // namespace mv::platform
