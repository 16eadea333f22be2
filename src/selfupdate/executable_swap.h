#pragma once
// Puts another executable in the running one's place.
#include <filesystem>

#include "common/result.h"

namespace mv::selfupdate {

// `running` is the running executable's path as read at start (a later rename does not change it).
// On success the new file stands at that path, the replaced one at `old_exe_path` of it, and the path is
// answered; the new file itself stays where it was. The running path is never left missing or torn: the
// old file is kept under the replaced name by a second link (or a whole copy) first, then a copy of the new
// file made beside it is renamed over the path in one step. A crash at any point leaves the old file or the
// new one at the path.
Result<std::filesystem::path> swap_executable(const Result<std::filesystem::path>& running,
                                              const std::filesystem::path& new_file);

}  // namespace mv::selfupdate
