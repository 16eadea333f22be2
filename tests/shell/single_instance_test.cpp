#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "test_env.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

UniqueFd connect_to(const fs::path& socket) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
    return fd;
}

// The running instance gives a client 3 s to say its whole message; a main loop that read clients itself
// would stand still for that long behind each silent one.
constexpr auto kClientDeadline = 3s;

// Clients that hold connections to the running instance: a silent one, one that sends a byte every 2.5 s,
// and more silent ones than the instance reads at once. Meanwhile the main loop keeps turning (its 20 ms
// timer never waits anywhere near a client's deadline: a bound that a loaded machine keeps; how late the
// timer runs is measured in bench/) and a proper second start is delivered.
TEST(SingleInstance, SlowAndSilentClientsDoNotHoldUpTheMainLoop) {
    const fs::path dir = fs::temp_directory_path() / ("mv-instance-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    const fs::path socket = dir / "instance.sock";

    std::vector<std::string> received;
    auto claim =
        claim_single_instance(socket, "first", [&](std::string m) { received.push_back(std::move(m)); });
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_TRUE(claim->listener);

    std::vector<UniqueFd> silent;
    for (int i = 0; i < 6; ++i)
        silent.push_back(connect_to(socket));
    std::thread trickler([&] {
        UniqueFd fd = connect_to(socket);
        for (int i = 0; i < 3; ++i) {
            if (::send(fd.get(), "x", 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(2500ms);
        }
    });

    // The main loop: a 20 ms timer whose longest gap is measured.
    struct Ticks {
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
    } ticks;
    const guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            const auto now = Clock::now();
            t->longest = std::max(t->longest, now - t->last);
            t->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);

    std::optional<Result<InstanceClaim>> second;
    std::thread second_start([&] {
        std::this_thread::sleep_for(4000ms);  // after the silent ones were dropped at their deadline
        second = claim_single_instance(socket, "second", [](std::string) {});
    });
    const auto end = Clock::now() + 7s;
    while (Clock::now() < end)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timer);
    trickler.join();
    second_start.join();
    for (int i = 0; i < 20 && received.empty(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(50ms);
    }

    EXPECT_LT(ticks.longest, kClientDeadline / 2) << "the main loop waited on a slow client";
    ASSERT_TRUE(second.has_value() && second->ok());
    EXPECT_FALSE((*second)->listener) << "the second start handed over";
    EXPECT_EQ(received, std::vector<std::string>{"second"}) << "only the whole message of the second start";
    claim->listener.reset();
    EXPECT_FALSE(fs::exists(socket));
    fs::remove_all(dir);
}

// Delivers what reached the main loop within `limit`.
std::vector<std::string> pump_messages(std::vector<std::string>& received, std::size_t count,
                                       std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (received.size() < count && Clock::now() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(10ms);
    }
    return received;
}

// Every place of the running instance is held by a silent client: a second start waits its turn and its
// message arrives, instead of being closed unread while the start ends as if it had been taken.
TEST(SingleInstance, ASecondStartWaitsItsTurnBehindClientsThatHoldEveryPlace) {
    const fs::path dir = fs::temp_directory_path() / ("mv-instance-full-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path socket = dir / "instance.sock";
    std::vector<std::string> received;
    auto claim =
        claim_single_instance(socket, "first", [&](std::string m) { received.push_back(std::move(m)); });
    ASSERT_TRUE(claim.ok() && claim->listener);
    std::vector<UniqueFd> holders;
    for (int i = 0; i < 4; ++i)
        holders.push_back(connect_to(socket));
    std::this_thread::sleep_for(200ms);  // the instance has taken them all
    auto second = claim_single_instance(socket, "mirevalta://join/abc", [](std::string) {});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second->listener);
    EXPECT_EQ(second->refused, "");
    EXPECT_EQ(pump_messages(received, 1, 2s), std::vector<std::string>{"mirevalta://join/abc"});
    claim->listener.reset();
    fs::remove_all(dir);
}

// An instance that listens but never acknowledges the message: the start hears that it was not taken.
TEST(SingleInstance, AMessageThatIsNotAcknowledgedIsReportedNotTaken) {
    const fs::path dir = fs::temp_directory_path() / ("mv-instance-mute-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path socket = dir / "instance.sock";
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    std::thread mute([&] {
        UniqueFd client(::accept(listener.get(), nullptr, nullptr));
        char buffer[256];
        while (::recv(client.get(), buffer, sizeof buffer, 0) > 0) {
        }
    });  // reads the whole message, then closes without a word
    auto start = claim_single_instance(socket, "mirevalta://join/abc", [](std::string) {});
    mute.join();
    ASSERT_TRUE(start.ok()) << start.error();
    EXPECT_FALSE(start->listener);
    EXPECT_EQ(start->refused, "the running instance did not take the message");
    fs::remove_all(dir);
}

// Without a runtime folder the shared temporary folder is used; when another user made our name there
// first, both starts meet in the user's own folder instead, and the second start's link still arrives.
TEST(SingleInstance, AFolderOfAnotherUserInTheTemporaryFolderIsPassedOver) {
    if (::getuid() != 0) GTEST_SKIP() << "making a folder another user owns needs root";
    test::ScratchAppData env;
    const fs::path temp = env.root() / "tmp";
    fs::create_directories(temp);
    const fs::path foreign = temp / ("mirevalta-" + std::to_string(::getuid()));
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms::all);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const std::optional<std::string> runtime =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                       : std::nullopt;
    const std::optional<std::string> tmpdir =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temp.c_str(), 1);
    auto path = instance_socket_path();
    if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    if (tmpdir)
        ::setenv("TMPDIR", tmpdir->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, env.product() / "instance" / "instance.sock");
    struct stat st {};
    ASSERT_EQ(::lstat(path->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(test::names_in(foreign), std::vector<std::string>{}) << "nothing written in the other's folder";

    std::vector<std::string> received;
    auto first =
        claim_single_instance(*path, "first", [&](std::string m) { received.push_back(std::move(m)); });
    ASSERT_TRUE(first.ok() && first->listener);
    auto second = claim_single_instance(*path, "mirevalta://join/abc", [](std::string) {});
    ASSERT_TRUE(second.ok() && !second->listener && second->refused.empty());
    EXPECT_EQ(pump_messages(received, 1, 2s), std::vector<std::string>{"mirevalta://join/abc"});
    first->listener.reset();
}

// Runs `body` in a child process as the ordinary user `uid`; answers its process id.
template <typename Body>
pid_t as_user(uid_t uid, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(90);
        ::_exit(body());
    }
    return pid;
}

int exit_code_of(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// An instance of an ordinary user: a start of root's (which may open any folder, the user's runtime folder
// too) is not handed to it, whether through the program's own start or by a bare connection; a start of
// that user still is.
TEST(SingleInstance, AStartOfAnotherUserIsNotHandedToTheUsersInstance) {
    if (::getuid() != 0) GTEST_SKIP() << "starting as two users needs root";
    constexpr uid_t kUser = 65534;
    const fs::path dir = fs::temp_directory_path() / ("mv-instance-users-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
    fs::permissions(dir, fs::perms::owner_all);
    const fs::path socket = dir / "instance.sock";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t instance = as_user(kUser, [&] {
        std::vector<std::string> received;
        auto claim =
            claim_single_instance(socket, "first", [&](std::string m) { received.push_back(std::move(m)); });
        if (!claim.ok() || !claim->listener) return 91;
        pump_messages(received, 1, 20s);
        for (const std::string& m : received)
            static_cast<void>(::write(report[1], (m + "\n").data(), m.size() + 1));
        return 0;
    });
    ::close(report[1]);
    for (int i = 0; i < 500 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket));

    auto from_root = claim_single_instance(socket, "mirevalta://join/root", [](std::string) {});
    ASSERT_FALSE(from_root.ok());
    EXPECT_EQ(from_root.error(), "the running instance belongs to another user");
    UniqueFd bare = connect_to(socket);
    ASSERT_TRUE(bare.valid());
    // The instance may already have closed it, having seen whose it is: then the send itself is refused.
    const ssize_t sent = ::send(bare.get(), "mirevalta://join/bare", 21, MSG_NOSIGNAL);
    ASSERT_TRUE(sent == 21 || (sent < 0 && (errno == EPIPE || errno == ECONNRESET))) << std::strerror(errno);
    ::shutdown(bare.get(), SHUT_WR);
    // Closed unread (or at most left unanswered): never acknowledged.
    const timeval limit{5, 0};
    ::setsockopt(bare.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char reply[8];
    EXPECT_LE(::recv(bare.get(), reply, sizeof reply, 0), 0) << "the instance acknowledged root's message";

    const pid_t second = as_user(kUser, [&] {
        auto start = claim_single_instance(socket, "mirevalta://join/user", [](std::string) {});
        return start.ok() && !start->listener && start->refused.empty() ? 0 : 92;
    });
    EXPECT_EQ(exit_code_of(second), 0) << "the user's own second start was not taken";
    EXPECT_EQ(exit_code_of(instance), 0);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    EXPECT_EQ(got, "mirevalta://join/user\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mv::platform
