#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace mv {
namespace fs = std::filesystem;

namespace {

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

void sync_directory(const fs::path& dir) {
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
    fs::path tmp = target;
    tmp += ".tmp";
    {
        UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd.valid()) return fail(last_os_error_text());
        if (Status s = write_all(fd.get(), bytes); !s) {
            ::unlink(tmp.c_str());
            return s;
        }
        if (::fsync(fd.get()) != 0) {
            const std::string err = last_os_error_text();
            ::unlink(tmp.c_str());
            return fail(err);
        }
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const std::string err = last_os_error_text();
        ::unlink(tmp.c_str());
        return fail(err);
    }
    sync_directory(target.parent_path());
    return {};
}

Status copy_file_flushed(const fs::path& source, const fs::path& staging, fs::perms mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return fail(last_os_error_text());
    UniqueFd out(::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.valid()) return fail(last_os_error_text());
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string err = last_os_error_text();
            ::unlink(staging.c_str());
            return fail(err);
        }
        if (n == 0) break;
        if (Status s = write_all(out.get(), std::string_view(buf, static_cast<std::size_t>(n))); !s) {
            ::unlink(staging.c_str());
            return s;
        }
    }
    if (::fchmod(out.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(out.get()) != 0) {
        const std::string err = last_os_error_text();
        ::unlink(staging.c_str());
        return fail(err);
    }
    return {};
}

}  // namespace mv
