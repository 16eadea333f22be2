#include "selfupdate/executable_swap.h"

#include <unistd.h>

#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "selfupdate/update_paths.h"

namespace mv::selfupdate {
namespace fs = std::filesystem;

namespace {

constexpr fs::perms kExecutableMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;

// Keeps the running file under `old` as well, without ever taking it from its own path: a second name for
// the same file, or where the file system has no hard links, a whole copy renamed into place.
Status keep_old_beside(const fs::path& exe, const fs::path& old, fs::perms mode) {
    std::error_code ec;
    fs::remove(old, ec);
    if (::link(exe.c_str(), old.c_str()) == 0) return {};
    const int link_error = errno;
    if (link_error != EPERM && link_error != EOPNOTSUPP && link_error != EMLINK)
        return fail(os_error_text(link_error));
    Result<fs::path> copy = copy_to_fresh_staging(exe, old, mode);
    if (!copy) return fail(copy.error());
    fs::rename(*copy, old, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(*copy, ignored);
        return fail(os_error_text(ec));
    }
    return {};
}

}  // namespace

Result<fs::path> swap_executable(const Result<fs::path>& running, const fs::path& new_file) {
    if (!running) return fail(running.error());
    const fs::path& exe = *running;
    const fs::path old = old_exe_path(exe);

    // Keep the running file's permissions (its executable bit) on the copy that replaces it.
    std::error_code ec;
    fs::perms mode = fs::status(exe, ec).permissions();
    if (ec) mode = kExecutableMode;
    // A staging name of this swap's own: two starts rolling back at once never write one file together.
    Result<fs::path> staging = copy_to_fresh_staging(new_file, exe, mode);
    if (!staging) return fail("copiar o novo executável: " + staging.error());

    // The path is never left empty: the old file gets its second name first, then the new one takes the
    // path in a single rename.
    if (Status kept = keep_old_beside(exe, old, mode); !kept) {
        fs::remove(*staging, ec);
        return fail("renomear o executável: " + kept.error());
    }
    fs::rename(*staging, exe, ec);
    if (ec) {
        const std::string err = os_error_text(ec);
        std::error_code ignored;
        fs::remove(*staging, ignored);
        fs::remove(old, ignored);
        return fail("copiar o novo executável: " + err);
    }
    sync_directory(exe.parent_path());
    return exe;
}

}  // namespace mv::selfupdate
