/*
 * Reads a whole small regular file into memory, or says why it could not. Both entry points open
 * the file and pass the descriptor to read_open, or pass errno to open_failed. Type and size are
 * judged on the open descriptor, so they belong to the file that is read even if the path is
 * replaced meanwhile.
 */
#include "common/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"

namespace mv {

namespace {

SmallFile problem(SmallFileProblem p) {
    return SmallFile{std::nullopt, p};
}

SmallFile open_failed(int err) {
    // ENOTDIR means that something on the way to the file is not a folder, so the file cannot
    // exist either.
    if (err == ENOENT || err == ENOTDIR) return problem(SmallFileProblem::missing);
    // A link refused by O_NOFOLLOW, or an open that would wait for a writer.
    if (err == ELOOP || err == ENXIO || err == EWOULDBLOCK) return problem(SmallFileProblem::not_regular);
    return problem(SmallFileProblem::unreadable);
}

SmallFile read_open(const UniqueFd& fd, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return problem(SmallFileProblem::unreadable);
    if (!S_ISREG(st.st_mode)) return problem(SmallFileProblem::not_regular);
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
        return problem(SmallFileProblem::too_large);
    // One byte past the bound tells a file that grew since fstat.
    std::string text(limit + 1, '\0');
    std::size_t got = 0;
    // read may return less than asked, so it repeats until the end of the file or a full buffer.
    // With a limit of 65536 the buffer has 65537 bytes: got at 65536 is accepted, 65537 is too
    // large.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return problem(SmallFileProblem::unreadable);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return problem(SmallFileProblem::too_large);
    // Drops the unused zero bytes; an empty file gives an empty text, not a missing one.
    text.resize(got);
    return SmallFile{std::move(text), SmallFileProblem::none};
}

}  // namespace

SmallFile read_small_file(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO never waits for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return open_failed(errno);
    return read_open(fd, limit);
}

SmallFile read_small_file_at(int dir_fd, const char* name, std::size_t limit) {
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return open_failed(errno);
    return read_open(fd, limit);
}

std::string_view small_file_refusal(SmallFileProblem p) {
    switch (p) {
        case SmallFileProblem::not_regular:
            return "não é um arquivo comum";
        case SmallFileProblem::too_large:
            // The wording names the default bound, so it must change together with
            // kSmallFileLimit.
            return "passa de 64 KiB";
        default:
            return {};
    }
}

}  // namespace mv
