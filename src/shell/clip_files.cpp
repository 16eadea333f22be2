/*
 * Reads or reveals saved clips, confined to the clips folder. Both commands first resolve and
 * check the path with check_clip_path. Reading then opens the resolved path, confirms what was
 * opened, and loads it under a size limit through that same descriptor, so the path is not looked
 * up again.
 */
#include "shell/clip_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"

namespace mv::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutside = "arquivo fora da pasta de clipes";
constexpr const char* kTooLarge = "clipe grande demais para o chat";

// Whether `inner` lies below `folder`, compared component by component.
bool is_below(const fs::path& inner, const fs::path& folder) {
    // Comparing components keeps "/clips2/a.mp4" out of "/clips", which a text prefix would let
    // in. The folder itself is not below itself.
    auto [f, i] = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end());
    return f == folder.end() && i != inner.end();
}

}  // namespace

Result<fs::path> check_clip_path(std::string_view path, const Result<fs::path>& clips_dir) {
    if (!clips_dir) return fail(clips_dir.error());
    std::error_code ec;
    const fs::path folder = fs::canonical(*clips_dir, ec);
    if (ec) return fail(os_error_text(ec));
    // Both paths are made canonical before they are compared, so links and ".." steps are already
    // resolved. It also fails for a file that does not exist.
    const fs::path file = fs::canonical(fs::path(std::string(path)), ec);
    if (ec) return fail(os_error_text(ec));
    // The extension counts only after a full stop that is not the name's first character.
    if (!is_below(file, folder) || file.extension() != ".mp4") return fail(kOutside);
    return file;
}

Result<UniqueFd> open_checked_clip(const fs::path& canonical) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. O_NOFOLLOW covers only the
    // last component; the check through /proc below covers the folders above it.
    UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return fail(last_os_error_text());
    std::error_code ec;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
    if (ec) return fail(os_error_text(ec));
    if (opened != canonical) return fail(kOutside);
    return fd;
}

Result<std::vector<std::uint8_t>> read_clip_bounded(int fd, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(last_os_error_text());
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    // The open accepts FIFOs and devices too; their size says nothing about their content, so only
    // regular files go on.
    if (!S_ISREG(st.st_mode)) return fail(os_error_text(EINVAL));
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(kTooLarge);
    // The spare byte lets the end be seen without growing: a 10-byte file gets 11, the first read
    // can fill 10 and the next returns 0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) return fail(kTooLarge);  // it grew past the limit
            // Grows to at most limit + 1, enough to prove the file too large. With limit 100 and a
            // full buffer of 11, the new size is min(101, 4118) = 101. It always exceeds done
            // here, so read never gets a zero length, whose 0 would look like the end.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, done * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error_text());
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > limit) return fail(kTooLarge);
    bytes.resize(done);
    return bytes;
}

Result<std::vector<std::uint8_t>> native_clip_read(std::string_view path, const Result<fs::path>& clips_dir,
                                                   std::uint64_t limit) {
    auto canonical = check_clip_path(path, clips_dir);
    if (!canonical) return fail(canonical.error());
    auto fd = open_checked_clip(*canonical);
    if (!fd) return fail(fd.error());
    return read_clip_bounded(fd->get(), limit);
}

Status native_clip_reveal(std::string_view path, const Result<fs::path>& clips_dir,
                          platform::FileReveal& reveal) {
    auto canonical = check_clip_path(path, clips_dir);
    if (!canonical) return fail(canonical.error());
    return reveal.show_in_folder(*canonical);
}

}  // namespace mv::shell
