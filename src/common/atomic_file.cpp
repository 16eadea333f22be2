/*
 * Replaces or copies files so that the content is on disk before the final name points to it.
 * Whole writes go through a fresh temporary file in the target's own folder: create, write, set
 * the mode, flush, rename, then flush the folder. The copying functions stop before the rename and
 * leave that to the caller, who can use `sync_directory` afterwards. Steps that fail after the
 * temporary file exists remove it again, and errors carry the system's text.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace mv {
namespace fs = std::filesystem;

namespace {

// One write may take only part of the bytes, so the rest is offered again until nothing is left;
// an interrupted call is simply repeated.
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

std::string random_suffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Should the random source fail, the process id and a clock still make the name unlikely to clash,
    // and O_EXCL below makes a clash a retry, never a shared file.
    if (got < sizeof bytes) {
        // Each byte of `mix` is folded into one byte of the buffer by XOR, so random bytes already
        // received still count.
        const auto mix = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                         static_cast<unsigned long long>(::clock());
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(bytes[i] ^ (mix >> (8 * i)));
    }
    std::string s;
    // The array's size includes its closing NUL, hence the minus one: 36 digits. A byte of 255
    // gives 255 % 36 = 3, the digit "3"; eight bytes make eight characters.
    for (const unsigned char b : bytes)
        s.push_back(kDigits[b % (sizeof kDigits - 1)]);
    return s;
}

// Creates a new file "<name>.tmp-XXXXXX" in `dir_fd` that no one else has opened; answers it and its name.
Result<UniqueFd> create_fresh(int dir_fd, const std::string& name, std::string& tmp_name) {
    // Only a name already taken leads to another try, 16 at most; any other error ends at once.
    // The file starts as 0600, so a wider mode applies only after the content is written.
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmp_name = name + ".tmp-" + random_suffix();
        UniqueFd fd(
            ::openat(dir_fd, tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) return fd;
        if (errno != EEXIST) return fail(last_os_error_text());
    }
    return fail(os_error_text(EEXIST));
}

// Reads at an offset of its own, so the position of `in` neither matters nor moves. A read of zero
// bytes is the end of the file.
Status copy_contents(int in, int out) {
    char buf[1 << 16];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(in, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        if (n == 0) return {};
        if (Status s = write_all(out, std::string_view(buf, static_cast<std::size_t>(n))); !s) return s;
        offset += n;
    }
}

// The mode is set on the open file, where the umask has no say, and before the flush, so that the
// flush follows both content and mode.
Status finish_copy(int out, fs::perms mode) {
    if (::fchmod(out, static_cast<mode_t>(mode)) != 0 || ::fsync(out) != 0) return fail(last_os_error_text());
    return {};
}

// A bare file name has an empty parent path, which stands for the current folder.
UniqueFd open_dir_of(const fs::path& target) {
    const fs::path dir = target.parent_path();
    return UniqueFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

void sync_directory(const fs::path& dir) {
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

Status write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes, fs::perms mode) {
    std::string tmp;
    Result<UniqueFd> fd = create_fresh(dir_fd, name, tmp);
    if (!fd) return fail(fd.error());
    Status written = write_all(fd->get(), bytes);
    // Flushed before the rename; otherwise a crash could leave the new name on a file whose
    // content never reached the disk.
    if (written && (::fchmod(fd->get(), static_cast<mode_t>(mode)) != 0 || ::fsync(fd->get()) != 0))
        written = fail(last_os_error_text());
    *fd = UniqueFd();
    if (written && ::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0)
        written = fail(last_os_error_text());
    // `written` already holds the error text, so the removal may change errno freely.
    if (!written) {
        ::unlinkat(dir_fd, tmp.c_str(), 0);
        return written;
    }
    ::fsync(dir_fd);
    return {};
}

// The folder is opened once, so the temporary file and the rename stay in the same one even if its
// path changes meanwhile.
Status write_file_atomically(const fs::path& target, std::string_view bytes, fs::perms mode) {
    UniqueFd dir = open_dir_of(target);
    if (!dir.valid()) return fail(last_os_error_text());
    return write_file_atomically_at(dir.get(), target.filename().string(), bytes, mode);
}

// The staging name is the caller's, so an existing file there is truncated, and it is gone after a
// failed copy.
Status copy_fd_flushed(int source_fd, const fs::path& staging, fs::perms mode) {
    UniqueFd out(::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return fail(last_os_error_text());
    Status s = copy_contents(source_fd, out.get());
    if (s) s = finish_copy(out.get(), mode);
    if (!s) ::unlink(staging.c_str());
    return s;
}

Status copy_file_flushed(const fs::path& source, const fs::path& staging, fs::perms mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return fail(last_os_error_text());
    return copy_fd_flushed(in.get(), staging, mode);
}

Result<fs::path> copy_to_fresh_staging(const fs::path& source, const fs::path& beside, fs::perms mode) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return fail(last_os_error_text());
    UniqueFd dir = open_dir_of(beside);
    if (!dir.valid()) return fail(last_os_error_text());
    std::string tmp;
    Result<UniqueFd> out = create_fresh(dir.get(), beside.filename().string(), tmp);
    if (!out) return fail(out.error());
    Status s = copy_contents(in.get(), out->get());
    if (s) s = finish_copy(out->get(), mode);
    if (!s) {
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        return fail(s.error());
    }
    // Built from the path as given, not from the descriptor: for "app" the answer is a relative
    // name such as "app.tmp-0a1b2c3d".
    return beside.parent_path() / tmp;
}

}  // namespace mv
