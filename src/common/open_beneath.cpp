/*
 * Opens a path under a folder descriptor. The kernel enforces the boundary through openat2; when
 * that call is unavailable or not permitted, the path is walked one component at a time instead.
 * Failure comes back as an invalid UniqueFd.
 */
#include "common/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace mv {

namespace {

// Each component opened in turn without following a link.
UniqueFd open_without_links(int dir_fd, const char* relative, int flags) {
    std::string rest = relative;
    // A duplicate, so that the walk can close each folder as it moves on while the caller's dir_fd
    // stays open.
    UniqueFd here(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        // Any ".." is refused, even in "a/../b", which would stay inside; EXDEV is also what
        // openat2 reports for an escape.
        if (part == "..") {
            errno = EXDEV;
            return UniqueFd();
        }
        if (slash == std::string::npos) {
            return UniqueFd(::openat(here.get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        }
        rest.erase(0, slash + 1);
        if (part.empty() || part == ".") continue;
        // O_PATH needs no read permission on the folders in between.
        UniqueFd next(::openat(here.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return next;
        here = std::move(next);
    }
}

}  // namespace

UniqueFd open_beneath(int dir_fd, const char* relative, int flags) {
    open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir_fd, relative, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // A sandbox's system call filter may answer EPERM for a call it does not know. Other errors
    // are openat2's verdict on the path and stand.
    if (errno != ENOSYS && errno != EPERM) return UniqueFd();
    return open_without_links(dir_fd, relative, flags);
}

}  // namespace mv
