/*
 * Builds the updater's paths from the product folder by name alone; only the readability check
 * touches the disk.
 */
#include "selfupdate/update_paths.h"

#include <sys/stat.h>

#include "log/app_folders.h"

namespace mv::selfupdate {
namespace fs = std::filesystem;

fs::path update_dir() {
    return product_dir() / "update";
}
fs::path state_file_path() {
    return update_dir() / "state.json";
}
fs::path backup_exe_path() {
    return update_dir() / "backup" / "mirevalta-desktop.exe";
}
fs::path backup_staging_path() {
    return update_dir() / "backup" / "mirevalta-desktop.exe.tmp";
}

fs::path old_exe_path(const fs::path& exe) {
    fs::path p = exe;
    p.replace_extension("old.exe");
    return p;
}

bool file_info_readable(const fs::path& p) {
    struct stat st {};
    // Follows links and accepts folders too; a link whose target is gone answers false.
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace mv::selfupdate
