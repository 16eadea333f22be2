// The main loop beside the single-instance listener: how late a 20 ms timer of the main loop runs while
// silent clients hold connections to the running instance until their deadline (the longest gap between two
// ticks, and the median), and how long a second start that comes meanwhile takes to be handed over.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "platform/single_instance.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Answers an empty descriptor when the connection fails. The address starts zeroed and at most all
// but its last byte is copied, so the path stays NUL-terminated.
mv::UniqueFd connect_to(const fs::path& socket) {
    mv::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One thread drives the main context while a second thread plays the later start. The gaps pile up
// over all iterations, whereas the handover time kept is that of the last one.
void BM_MainLoopBesideSilentClients(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("mv-instance-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    const fs::path socket = dir / "instance.sock";
    std::optional<Clock::time_point> delivered;
    auto claim =
        mv::platform::claim_single_instance(socket, "first", [&](std::string) { delivered = Clock::now(); });
    if (!claim || !claim->listener) {
        state.SkipWithError("no listener");
        return;
    }
    std::vector<double> gaps;
    double handover_ms = 0;
    for (auto _ : state) {
        // Held for the whole iteration and never written to; they close when the vector leaves
        // scope.
        std::vector<mv::UniqueFd> silent;
        for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
            silent.push_back(connect_to(socket));
        struct Ticks {
            // The first gap counts from here, after the connections are made, so connecting is not
            // measured.
            Clock::time_point last = Clock::now();
            std::vector<double>* gaps;
        } ticks{Clock::now(), &gaps};
        const guint timer = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto* t = static_cast<Ticks*>(data);
                const auto now = Clock::now();
                t->gaps->push_back(ms(now - t->last));
                t->last = now;
                return G_SOURCE_CONTINUE;
            },
            &ticks);
        // Cleared so that the wait after the loop looks for this iteration's message, not an
        // earlier one.
        delivered.reset();
        Clock::time_point second_at;
        std::thread second([&] {
            std::this_thread::sleep_for(3500ms);  // once the silent ones are dropped
            second_at = Clock::now();
            static_cast<void>(mv::platform::claim_single_instance(socket, "second", [](std::string) {}));
        });
        // The second start comes about 3.5 s in, which leaves the loop some 1.5 s to serve it.
        const auto end = Clock::now() + 5s;
        // The iteration may block, but the 20 ms timer keeps waking it, so the end time is checked
        // again.
        while (Clock::now() < end)
            g_main_context_iteration(nullptr, TRUE);
        // Joining also makes `second_at` readable here without a lock, as the other thread wrote
        // it.
        second.join();
        // The timer holds the address of `ticks`, so it must go before that leaves scope.
        g_source_remove(timer);
        // A message still on its way gets up to 100 rounds with 10 ms pauses, about one second;
        // after that -1 stands for no delivery.
        for (int i = 0; i < 100 && !delivered; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(10ms);
        }
        handover_ms = delivered ? ms(*delivered - second_at) : -1;
    }
    std::sort(gaps.begin(), gaps.end());
    state.counters["longest_gap_ms"] = gaps.empty() ? 0 : gaps.back();
    // With an even count this takes the upper middle value: of four gaps, index 2, the third.
    state.counters["median_gap_ms"] = gaps.empty() ? 0 : gaps[gaps.size() / 2];
    state.counters["last_handover_ms"] = handover_ms;
    claim->listener.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_MainLoopBesideSilentClients)
    ->Arg(6)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
