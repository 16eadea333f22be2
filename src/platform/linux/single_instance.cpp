#include "platform/single_instance.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace mv::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 3000;

Status private_folder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(last_os_error_text());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return fail(last_os_error_text());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        return fail("the instance folder " + dir.string() + " is not private to this user");
    }
    return {};
}

bool peer_is_same_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

Result<sockaddr_un> address_of(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = socket.string();
    if (p.size() >= sizeof addr.sun_path)
        return fail("the instance socket path is too long");
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

bool wait_for(int fd, short events) {
    pollfd p{fd, events, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, kIoTimeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT))
            return false;
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer shuts its side down; nothing when it sends too much or too slowly.
std::optional<std::string> read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        if (!wait_for(fd, POLLIN))
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxMessage)
            return std::nullopt;
    }
}

class SocketListener final : public InstanceListener {
  public:
    SocketListener(UniqueFd fd, fs::path path, std::function<void(std::string)> on_message)
        : fd_(std::move(fd)), path_(std::move(path)), on_message_(std::move(on_message)) {
        source_ = g_unix_fd_add(fd_.get(), G_IO_IN, on_ready, this);
    }
    ~SocketListener() override {
        if (source_ != 0)
            g_source_remove(source_);
        ::unlink(path_.c_str());
    }

  private:
    static gboolean on_ready(gint fd, GIOCondition, gpointer self) {
        auto* me = static_cast<SocketListener*>(self);
        UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid())
            return G_SOURCE_CONTINUE;
        if (!peer_is_same_user(client.get()))
            return G_SOURCE_CONTINUE;  // another user's process: ignored
        std::optional<std::string> message = read_all(client.get());
        if (!message)
            return G_SOURCE_CONTINUE;
        write_all(client.get(), "ok");
        client = UniqueFd();
        me->on_message_(std::move(*message));
        return G_SOURCE_CONTINUE;
    }

    UniqueFd fd_;
    fs::path path_;
    std::function<void(std::string)> on_message_;
    guint source_ = 0;
};

// Sends the message to a running instance; false when none listens there.
Result<bool> hand_over(const sockaddr_un& addr, const std::string& message) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return fail(last_os_error_text());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT)
            return false;
        return fail(last_os_error_text());
    }
    if (!peer_is_same_user(fd.get()))
        return fail("the running instance belongs to another user");
    if (!write_all(fd.get(), message) || ::shutdown(fd.get(), SHUT_WR) != 0) {
        return fail("the running instance did not take the message");
    }
    read_all(fd.get());  // its acknowledgement, or the end of the connection
    return true;
}

}  // namespace

Result<fs::path> instance_socket_path() {
    fs::path dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        dir = fs::path(runtime) / "mirevalta";
    } else {
        dir = fs::temp_directory_path() / ("mirevalta-" + std::to_string(::getuid()));
    }
    if (Status s = private_folder(dir); !s)
        return fail(s.error());
    return dir / "instance.sock";
}

Result<InstanceClaim> claim_single_instance(const fs::path& socket, const std::string& message,
                                            std::function<void(std::string)> on_message) {
    auto addr = address_of(socket);
    if (!addr)
        return fail(addr.error());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto handed = hand_over(*addr, message);
        if (!handed)
            return fail(handed.error());
        if (*handed)
            return InstanceClaim{};
        // Nobody listens: a socket file left by an instance that ended goes, and this one takes its place.
        ::unlink(socket.c_str());
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid())
            return fail(last_os_error_text());
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
            if (errno == EADDRINUSE)
                continue;  // another start won the race: hand over to it
            return fail(last_os_error_text());
        }
        if (::listen(fd.get(), 8) != 0)
            return fail(last_os_error_text());
        return InstanceClaim{std::make_unique<SocketListener>(std::move(fd), socket, std::move(on_message))};
    }
    return fail("could not claim the single instance");
}

}  // namespace mv::platform
