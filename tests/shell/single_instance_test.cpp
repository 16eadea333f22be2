#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "common/unique_fd.h"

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

// Clients that hold connections to the running instance: a silent one, one that sends a byte every 2.5 s,
// and more silent ones than the instance reads at once. Meanwhile the main loop keeps its 20 ms timer
// on time (within 100 ms: a liveness bound, not a speed measurement) and a proper second start is
// delivered.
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

    EXPECT_LT(ticks.longest, 100ms + 20ms) << "the main loop stalled";
    ASSERT_TRUE(second.has_value() && second->ok());
    EXPECT_FALSE((*second)->listener) << "the second start handed over";
    EXPECT_EQ(received, std::vector<std::string>{"second"}) << "only the whole message of the second start";
    claim->listener.reset();
    EXPECT_FALSE(fs::exists(socket));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mv::platform
