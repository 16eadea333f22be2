#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "common/unique_fd.h"
#include "platform/known_folders.h"
#include "platform/main_thread.h"

namespace mv::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 3000;
// How long a second start waits for the running instance to take its message: longer than the running one
// gives each of the starts it reads before this one.
constexpr int kHandOverMs = 10000;

Status private_folder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(last_os_error_text());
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
    if (p.size() >= sizeof addr.sun_path) return fail("the instance socket path is too long");
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

bool wait_for(int fd, short events, int timeout_ms = kIoTimeoutMs) {
    pollfd p{fd, events, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!wait_for(fd, POLLOUT)) return false;
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until the peer shuts its side down; nothing when it sends too much or takes longer than `limit_ms`.
std::optional<std::string> read_all(int fd, int limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    std::string out;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left.count()))) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxMessage) return std::nullopt;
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
            // While every place is taken, later starts wait in the socket's queue for their turn instead of
            // being closed unread.
            const bool full = clients.size() >= static_cast<std::size_t>(kMaxClients);
            polled.assign({{stop_read_.get(), POLLIN, 0}, {full ? -1 : fd_.get(), POLLIN, 0}});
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
        while (clients.size() < static_cast<std::size_t>(kMaxClients)) {
            UniqueFd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!client.valid()) return;
            if (!peer_is_same_user(client.get())) continue;  // another user's process: ignored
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
        post_to_main_thread([on_message = on_message_, message = std::move(c.message)]() mutable {
            (*on_message)(std::move(message));
        });
    }

    UniqueFd fd_;
    fs::path path_;
    std::shared_ptr<std::function<void(std::string)>> on_message_;
    UniqueFd stop_read_, stop_write_;
    std::thread thread_;
};

enum class HandOver { taken, nobody_listens, refused };

// Sends the message to a running instance and waits for its acknowledgement: a start whose message was not
// taken must not end as if it had been.
Result<HandOver> hand_over(const sockaddr_un& addr, const std::string& message) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail(last_os_error_text());
    // A full queue of waiting starts holds the connect up to this long, not for ever.
    const timeval limit{kHandOverMs / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) return HandOver::nobody_listens;
        if (errno == EAGAIN || errno == ETIMEDOUT) return HandOver::refused;
        return fail(last_os_error_text());
    }
    if (!peer_is_same_user(fd.get())) return fail("the running instance belongs to another user");
    if (!write_all(fd.get(), message) || ::shutdown(fd.get(), SHUT_WR) != 0) return HandOver::refused;
    // The running instance reads a few starts at a time; this one may wait in its queue for a while.
    const auto reply = read_all(fd.get(), kHandOverMs);
    return reply && *reply == "ok" ? HandOver::taken : HandOver::refused;
}

}  // namespace

Result<fs::path> instance_socket_path() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        const fs::path dir = fs::path(runtime) / "mirevalta";
        if (Status s = private_folder(dir); !s) return fail(s.error());
        return dir / "instance.sock";
    }
    // The shared temporary folder is anyone's: another user may have made our folder's name first. Then
    // the folder in the user's own data folder stands in, which every start of this user finds alike.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    const fs::path shared = temp / ("mirevalta-" + std::to_string(::getuid()));
    Status in_temp = private_folder(shared);
    if (!ec && in_temp) return shared / "instance.sock";
    std::fprintf(stderr, "mirevalta: %s; using the user's own folder\n",
                 ec ? os_error_text(ec).c_str() : in_temp.error().c_str());
    const fs::path own = local_app_data() / "Mirevalta";
    fs::create_directories(own, ec);
    const fs::path dir = own / "instance";
    if (Status s = private_folder(dir); !s) return fail(s.error());
    return dir / "instance.sock";
}

Result<InstanceClaim> claim_single_instance(const fs::path& socket, const std::string& message,
                                            std::function<void(std::string)> on_message) {
    auto addr = address_of(socket);
    if (!addr) return fail(addr.error());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto handed = hand_over(*addr, message);
        if (!handed) return fail(handed.error());
        if (*handed == HandOver::taken) return InstanceClaim{};
        if (*handed == HandOver::refused) {
            InstanceClaim refused;
            refused.refused = "the running instance did not take the message";
            return refused;
        }
        // Nobody listens: a socket file left by an instance that ended goes, and this one takes its place.
        ::unlink(socket.c_str());
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.valid()) return fail(last_os_error_text());
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
            if (errno == EADDRINUSE) continue;  // another start won the race: hand over to it
            return fail(last_os_error_text());
        }
        if (::listen(fd.get(), 8) != 0) return fail(last_os_error_text());
        return InstanceClaim{std::make_unique<SocketListener>(std::move(fd), socket, std::move(on_message)),
                             {}};
    }
    return fail("could not claim the single instance");
}

}  // namespace mv::platform
