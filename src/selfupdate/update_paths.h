#pragma once
// The self-updater's folder and files.
#include <filesystem>

namespace mv::selfupdate {

// "<product>/update". Creates nothing.
std::filesystem::path update_dir();
// "<update>/state.json".
std::filesystem::path state_file_path();
// "<update>/backup/mirevalta-desktop.exe": the known-good copy, a fixed name whatever the running file is
// called.
std::filesystem::path backup_exe_path();
// "<update>/backup/mirevalta-desktop.exe.tmp": where the known-good copy is staged before it is renamed.
std::filesystem::path backup_staging_path();
// The replaced executable kept beside the running one: its extension replaced by "old.exe"
// ("mirevalta-desktop" becomes "mirevalta-desktop.old.exe").
std::filesystem::path old_exe_path(const std::filesystem::path& exe);

// Whether the file's information can be read (it exists and is reachable).
bool file_info_readable(const std::filesystem::path& p);

}  // namespace mv::selfupdate
