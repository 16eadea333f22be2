#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "platform/main_thread.h"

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

// Second starts are read on a thread of their own, never on the main loop: a client that is slow or silent
// holds up nothing but its own connection, which ends at one deadline for the whole message, and only a few
// connections are read at once (more are closed at once). Each message reaches the callback on the main
// thread.
constexpr int kMaxClients = 4;
constexpr auto kClientDeadline = std::chrono::milliseconds(kIoTimeoutMs);

class SocketListener final : public InstanceListener {
  public:
    SocketListener(UniqueFd fd, fs::path path, std::function<void(std::string)> on_message)
        : fd_(std::move(fd)),
          path_(std::move(path)),
          on_message_(std::make_shared<std::function<void(std::string)>>(std::move(on_message))) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            stop_read_.reset(pipe_fds[0]);
            stop_write_.reset(pipe_fds[1]);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketListener() override {
        if (stop_write_.valid()) static_cast<void>(::write(stop_write_.get(), "x", 1));
        if (thread_.joinable()) thread_.join();
        ::unlink(path_.c_str());
    }

  private:
    struct Client {
        UniqueFd fd;
        std::string message;
        std::chrono::steady_clock::time_point deadline;
    };

    void serve() {
        std::vector<Client> clients;
        std::vector<pollfd> polled;
        for (;;) {
            polled.assign({{stop_read_.get(), POLLIN, 0}, {fd_.get(), POLLIN, 0}});
            const auto now = std::chrono::steady_clock::now();
            auto wake = now + std::chrono::hours(1);
            for (const Client& c : clients) {
                polled.push_back({c.fd.get(), POLLIN, 0});
                wake = std::min(wake, c.deadline);
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(wait, 0)));
            if (ready < 0 && errno != EINTR) return;
            if (!stop_read_.valid() || (polled[0].revents & (POLLIN | POLLHUP)) != 0) return;
            const auto after = std::chrono::steady_clock::now();
            // Clients first, by their position in `polled`, then the new ones.
            std::vector<Client> kept;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client& c = clients[i];
                const short events = polled[i + 2].revents;
                if (events != 0) {
                    const auto outcome = read_some(c);
                    if (outcome == Read::done) {
                        finish(std::move(c));
                        continue;
                    }
                    if (outcome == Read::failed) continue;
                }
                if (after >= c.deadline) continue;  // too slow or silent: dropped
                kept.push_back(std::move(c));
            }
            clients = std::move(kept);
            if ((polled[1].revents & POLLIN) != 0) accept_clients(clients, after);
        }
    }

    void accept_clients(std::vector<Client>& clients, std::chrono::steady_clock::time_point now) {
        for (;;) {
            UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client.valid()) return;
            if (!peer_is_same_user(client.get())) continue;  // another user's process: ignored
            if (clients.size() >= static_cast<std::size_t>(kMaxClients)) continue;  // too many at once
            clients.push_back({std::move(client), {}, now + kClientDeadline});
        }
    }

    enum class Read { more, done, failed };
    static Read read_some(Client& c) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? Read::more : Read::failed;
            if (n == 0) return Read::done;
            c.message.append(buffer, static_cast<std::size_t>(n));
            if (c.message.size() > kMaxMessage) return Read::failed;
        }
    }

    void finish(Client c) {
        // The acknowledgement fits any empty socket buffer; a client that does not read it loses nothing.
        static_cast<void>(::send(c.fd.get(), "ok", 2, MSG_NOSIGNAL | MSG_DONTWAIT));
        c.fd.reset();
        post_to_main_thread(
            [on_message = on_message_, message = std::move(c.message)]() mutable { (*on_message)(std::move(message)); });
    }

    UniqueFd fd_;
    fs::path path_;
    std::shared_ptr<std::function<void(std::string)>> on_message_;
    UniqueFd stop_read_, stop_write_;
    std::thread thread_;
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
