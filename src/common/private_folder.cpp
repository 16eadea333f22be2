/*
 * Creates a path one component at a time, then checks that its end is a folder and, if this user
 * owns it, removes access for group and others.
 */
#include "common/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace mv {

Status create_private_folders(const std::filesystem::path& dir) {
    std::filesystem::path at;
    for (const auto& part : dir) {
        at /= part;
        // EEXIST also covers a file of that name; for the last component, the S_ISDIR check below
        // catches it.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(last_os_error_text());
    if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
    if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        return fail(last_os_error_text());
    return {};
}

}  // namespace mv
