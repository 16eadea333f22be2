/*
 * Takes in the files a browser saves for the host, in one of two ways. A command body is
 * recognised by its suggested name, then read into memory through a single open handle whose name
 * is removed before the first read. A person's own download has its suggested name cut down to one
 * plain file name, and is then moved under it into their downloads folder, with a number added
 * while the name is taken. The functions share no state, and failures come back as results with a
 * text.
 */
#include "platform/linux/chromium_downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/large_buffer.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "platform/web_window.h"

namespace mv::platform {

bool is_body_file_name(std::string_view suggested, std::uint64_t id) {
    const std::string name = "mv-body-" + std::to_string(id);
    // The dot check keeps call 1 from claiming call 12's body: "mv-body-12" starts with
    // "mv-body-1", but a '2' follows where only the end or a '.' is accepted.
    return suggested.starts_with(name) && (suggested.size() == name.size() || suggested[name.size()] == '.');
}

Result<std::vector<std::uint8_t>> take_saved_body(const std::filesystem::path& file, std::size_t limit,
                                                  std::vector<std::uint8_t> room, UniqueFd* keep_open) {
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO under this name
    // from hanging the thread until a writer comes; fstat then turns away whatever is not a
    // regular file.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // Kept now, since the removal below may overwrite errno.
    const int open_error = errno;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);  // the name is gone whatever follows; the handle still reads
    if (!fd.valid()) return fail("o corpo do pedido não pôde ser lido: " + os_error_text(open_error));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("o corpo do pedido não pôde ser lido: não é um arquivo comum");
    if (static_cast<unsigned long long>(st.st_size) > limit) return fail(kBodyTooLargeText);
    // One byte more than fstat said tells a file that grew meanwhile.
    std::vector<std::uint8_t> body = std::move(room);
    reserve_large(body, static_cast<std::size_t>(st.st_size) + 1);
    body.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < body.size()) {
        const ssize_t n = ::read(fd.get(), body.data() + got, body.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("o corpo do pedido não pôde ser lido: " + last_os_error_text());
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return fail(kBodyTooLargeText);
    // A file that shrank after fstat ends the loop early, so the length is what was read, not what
    // was announced.
    body.resize(got);
    if (keep_open != nullptr) *keep_open = std::move(fd);
    return body;
}

std::string safe_download_name(std::string_view suggested) {
    if (const auto slash = suggested.find_last_of('/'); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name(suggested);
    for (char& c : name)
        if (c == '\0' || (static_cast<unsigned char>(c) < 0x20)) c = '_';
    // Runs after the folder parts are cut: "../.profile" becomes ".profile", then "profile", while
    // ".." loses both dots and ends as "download".
    while (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    return name.empty() ? std::string("download") : name;
}

Result<std::filesystem::path> move_without_replacing(const std::filesystem::path& file,
                                                     const std::filesystem::path& folder,
                                                     std::string_view name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::filesystem::path plain(name);
    // Only the last extension counts: a taken "a.tar.gz" is tried next as "a.tar (2).gz".
    const std::string stem = plain.stem().string(), extension = plain.extension().string();
    for (int n = 1; n <= 1000; ++n) {
        const std::filesystem::path target =
            folder / (n == 1 ? std::string(name) : stem + " (" + std::to_string(n) + ")" + extension);
        // The kernel checks and moves in one step, so a file that appears under the target name
        // meanwhile is not overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST) continue;
        if (errno != EXDEV)
            return fail("o download não foi para " + folder.string() + ": " + last_os_error_text());
        // Another file system: a copy that never replaces, then the original goes.
        if (!std::filesystem::copy_file(file, target, std::filesystem::copy_options::none, ec)) {
            if (ec == std::errc::file_exists) continue;
            return fail("o download não foi para " + folder.string() + ": " + os_error_text(ec));
        }
        // A failed removal is ignored: the copy is complete, so the move still counts as done.
        std::filesystem::remove(file, ec);
        return target;
    }
    return fail("o download não foi para " + folder.string() + ": nomes demais já em uso");
}

std::filesystem::path downloads_folder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr && *dir)
        return dir;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace mv::platform
