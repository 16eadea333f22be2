#include "selfupdate/executable_swap.h"

#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "selfupdate/update_paths.h"

namespace mv::selfupdate {
namespace fs = std::filesystem;

Result<fs::path> swap_executable(const Result<fs::path>& running, const fs::path& new_file) {
    if (!running) return fail(running.error());
    const fs::path& exe = *running;
    const fs::path old = old_exe_path(exe);
    fs::path staging = exe;
    staging += ".new";

    // Keep the running file's permissions (its executable bit) on the copy that replaces it.
    std::error_code ec;
    fs::perms mode = fs::status(exe, ec).permissions();
    if (ec)
        mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
               fs::perms::others_exec;
    if (Status copied = copy_file_flushed(new_file, staging, mode); !copied) {
        return fail("copiar o novo executável: " + copied.error());
    }

    fs::remove(old, ec);
    fs::rename(exe, old, ec);
    if (ec) {
        fs::remove(staging, ec);
        return fail("renomear o executável: " + os_error_text(ec));
    }
    fs::rename(staging, exe, ec);
    if (ec) {
        const std::string err = os_error_text(ec);
        std::error_code ignored;
        fs::rename(old, exe, ignored);
        fs::remove(staging, ignored);
        return fail("copiar o novo executável: " + err);
    }
    sync_directory(exe.parent_path());
    return exe;
}

}  // namespace mv::selfupdate
