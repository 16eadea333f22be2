#include "platform/linux/running_browser.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.h"

namespace mv::platform {

namespace {

constexpr char kStartWord[] = "START";
constexpr char kTookWord[] = "ACK";

}  // namespace

std::string running_browser_message(const std::string& folder, const std::vector<std::string>& argv) {
    std::string message = kStartWord;
    message += '\0';
    message += folder;
    for (const std::string& arg : argv) {
        message += '\0';
        message += arg;
    }
    return message;
}

bool running_browser_took(std::string_view answer) {
    return answer == kTookWord;
}

Result<UniqueFd> ask_running_browser(const std::filesystem::path& user_data_dir, pid_t browser,
                                     const std::vector<std::string>& argv) {
    // The name in the profile is a link to the socket in a temporary folder of its own, which is what is
    // connected to: a profile deep in a person's home can be too long a path for a socket's address.
    const std::filesystem::path link = user_data_dir / kRunningBrowserSocket;
    std::error_code not_a_link;
    std::filesystem::path target = std::filesystem::read_symlink(link, not_a_link);
    if (!not_a_link && target.is_relative()) target = user_data_dir / target;
    const std::string path = (not_a_link ? link : target).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return fail("the browser's socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return fail(last_os_error_text());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("the running browser's socket does not answer: " + last_os_error_text());
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return fail("the running browser's socket says nothing of its end: " + last_os_error_text());
    if (peer.pid != browser || peer.uid != ::getuid())
        return fail("the socket in the browser's profile belongs to another process (" +
                    std::to_string(peer.pid) + ")");
    // Small enough for the socket's buffer: written whole, then the end of the line, which the browser
    // reads as the message being complete.
    std::error_code no_folder;
    const std::filesystem::path folder = std::filesystem::current_path(no_folder);
    const std::string message = running_browser_message(no_folder ? "/" : folder.string(), argv);
    std::size_t done = 0;
    while (done < message.size()) {
        const ssize_t n = ::send(socket.get(), message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("the running browser's socket took no line: " + last_os_error_text());
        done += static_cast<std::size_t>(n);
    }
    if (::shutdown(socket.get(), SHUT_WR) != 0) return fail(last_os_error_text());
    if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) != 0)
        return fail(last_os_error_text());
    return socket;
}

}  // namespace mv::platform
