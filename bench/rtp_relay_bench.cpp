// The RTP relay on loopback: throughput, added latency per datagram (engine's sendto to the track's write,
// and on to webrtcbin's side of an appsrc), process CPU per datagram (1 % of a core at 20 Mbit/s of 1200-byte
// packets is 4.8 µs), and C++ allocations per datagram in the steady state (must be 0).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "common/async_runtime.h"
#include "whip/appsrc_track.h"
#include "whip/rtp_relay.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

// Counts every C++ allocation of the process, the relay's included. (Replacing the global operators with
// malloc and free is what the standard allows; g++ only sees the pair after inlining and warns.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using mv::whip::RtpRelay;

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU of every thread but the calling one (the sender), so the relay's share is what is counted.
double others_cpu_seconds() {
    return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
}

// A track that only counts, so the relay's own path is measured.
class CountingTrack final : public mv::whip::RtpTrack {
  public:
    bool write(std::span<std::uint8_t>, std::size_t) override {
        written.fetch_add(1, std::memory_order_release);
        return true;
    }
    std::atomic<std::uint64_t> written{0};
};

std::vector<std::uint8_t> rtp_packet() {
    std::vector<std::uint8_t> p(1200, 0x5A);
    p[0] = 0x80;
    p[1] = 102;
    return p;
}

// Sends one datagram per iteration and waits until `delivered` has counted it.
template <class Delivered>
void measure(benchmark::State& state, std::uint16_t port, asio::ip::udp::socket& engine,
             Delivered delivered) {
    const auto packet = rtp_packet();
    const asio::ip::udp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), port);
    // Warm up: the first datagrams lock the sender and fill the pools.
    for (int i = 0; i < 200; ++i) {
        const auto before = delivered();
        engine.send_to(asio::buffer(packet), target);
        while (delivered() == before)
            std::this_thread::yield();
    }
    const std::uint64_t allocations_before = g_allocations.load();
    for (auto _ : state) {
        const auto before = delivered();
        const auto start = std::chrono::steady_clock::now();
        engine.send_to(asio::buffer(packet), target);
        while (delivered() == before) {
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double datagrams = static_cast<double>(state.iterations());
    state.counters["allocs_per_datagram"] =
        static_cast<double>(g_allocations.load() - allocations_before) / datagrams;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(packet.size()));
}

void BM_RelayToTrack(benchmark::State& state) {
    mv::AsyncRuntime runtime(2, 1);
    auto executor = runtime.executor();
    auto bound = mv::whip::bind_loopback_socket(executor);
    auto track = std::make_shared<CountingTrack>();
    auto relay = RtpRelay::spawn(std::move(bound->socket), track, nullptr, nullptr);
    asio::ip::udp::socket engine(runtime.executor(), asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    measure(state, bound->port, engine, [&] { return track->written.load(std::memory_order_acquire); });
    relay->abort();
}
BENCHMARK(BM_RelayToTrack)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Throughput: the engine sends as fast as the relay takes the datagrams, with at most `window` of them in
// flight (below the socket's buffer, so none is dropped), 10000 per iteration. A datagram that never
// arrives ends the run with an error instead of a wait without end.
void BM_RelayThroughput(benchmark::State& state) {
    mv::AsyncRuntime runtime(2, 1);
    auto executor = runtime.executor();
    auto bound = mv::whip::bind_loopback_socket(executor);
    auto track = std::make_shared<CountingTrack>();
    auto relay = RtpRelay::spawn(std::move(bound->socket), track, nullptr, nullptr);
    asio::ip::udp::socket engine(runtime.executor(), asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    const auto packet = rtp_packet();
    const asio::ip::udp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), bound->port);
    const auto window = static_cast<std::uint64_t>(state.range(0));
    constexpr std::uint64_t kPerIteration = 10000;
    std::uint64_t sent = 0;
    for (auto _ : state) {
        const std::uint64_t goal = sent + kPerIteration;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (track->written.load(std::memory_order_acquire) < goal) {
            if (sent < goal && sent - track->written.load(std::memory_order_acquire) < window) {
                engine.send_to(asio::buffer(packet), target);
                ++sent;
            } else if (std::chrono::steady_clock::now() > give_up) {
                state.SkipWithError("datagrams were lost on loopback");
                break;
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(track->written.load()));
    state.SetBytesProcessed(static_cast<std::int64_t>(track->written.load()) *
                            static_cast<std::int64_t>(packet.size()));
    relay->abort();
}
BENCHMARK(BM_RelayThroughput)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU of the relay's threads while the engine sends 20 Mbit/s of 1200-byte packets (about 2083 a second),
// as a share of one core.
void BM_RelayCpuAt20Mbps(benchmark::State& state) {
    mv::AsyncRuntime runtime(static_cast<std::size_t>(state.range(0)), 1);
    auto bound = mv::whip::bind_loopback_socket(runtime.executor());
    auto track = std::make_shared<CountingTrack>();
    auto relay = RtpRelay::spawn(std::move(bound->socket), track, nullptr, nullptr);
    asio::ip::udp::socket engine(runtime.executor(), asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    const auto packet = rtp_packet();
    const asio::ip::udp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), bound->port);
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL * 1200 * 8 / 20'000'000);
    double busy = 0, wall = 0;
    for (auto _ : state) {
        const double cpu_before = others_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int i = 0; i < 1000; ++i) {
            engine.send_to(asio::buffer(packet), target);
            next += interval;
            std::this_thread::sleep_until(next);
        }
        busy += others_cpu_seconds() - cpu_before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["core_percent"] = 100.0 * busy / wall;
    relay->abort();
}
BENCHMARK(BM_RelayCpuAt20Mbps)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor on this machine: one thread blocked in recv, woken by each datagram at the same pace. The
// relay's share above is to be read against it (waking a thread costs what it costs on the host).
void BM_BareRecvThreadAt20Mbps(benchmark::State& state) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread reader([receiver] {
        std::array<char, 1600> buffer{};
        while (::recv(receiver, buffer.data(), buffer.size(), 0) > 0) {
        }
    });
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const auto packet = rtp_packet();
    const auto interval = std::chrono::nanoseconds(1'000'000'000LL * 1200 * 8 / 20'000'000);
    double busy = 0, wall = 0;
    for (auto _ : state) {
        const double cpu_before = others_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int i = 0; i < 1000; ++i) {
            ::sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                     sizeof address);
            next += interval;
            std::this_thread::sleep_until(next);
        }
        busy += others_cpu_seconds() - cpu_before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["core_percent"] = 100.0 * busy / wall;
    ::shutdown(receiver, SHUT_RD);
    reader.join();
    ::close(sender);
    ::close(receiver);
}
BENCHMARK(BM_BareRecvThreadAt20Mbps)->Iterations(3)->Unit(benchmark::kMillisecond);

std::atomic<std::uint64_t> g_handoffs{0};
void on_handoff(GstElement*, GstBuffer*, GstPad*, gpointer) {
    g_handoffs.fetch_add(1, std::memory_order_release);
}

// The relay into the real appsrc track (rewrite, pooled buffer, push) up to the element behind it.
void BM_RelayToAppSrc(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=src is-live=true format=time do-timestamp=true "
        "caps=application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=102 "
        "! fakesink name=sink sync=false signal-handoffs=true",
        nullptr);
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    {
        auto pool = mv::whip::make_packet_pool();
        mv::AsyncRuntime runtime(2, 1);
        auto executor = runtime.executor();
        auto bound = mv::whip::bind_loopback_socket(executor);
        auto track = std::make_shared<mv::whip::AppSrcTrack>(src, pool.get(),
                                                             mv::whip::RtpRewrite{0x1234, 96, 0, {}, 0, {}});
        auto relay = RtpRelay::spawn(std::move(bound->socket), track, nullptr, nullptr);
        asio::ip::udp::socket engine(runtime.executor(), asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
        measure(state, bound->port, engine, [] { return g_handoffs.load(std::memory_order_acquire); });
        relay->abort();
        runtime.shutdown();
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(pipeline);
}
BENCHMARK(BM_RelayToAppSrc)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
