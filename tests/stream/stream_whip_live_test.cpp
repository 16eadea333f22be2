// The whole stream end to end, through the commands as the page calls them: the real engine installed
// through `engine_install` from a local HTTPS server, a screen of a known colour captured from Xvfb, encoded
// with libx264 and published by the real WHIP publisher to an independent receiver (aiortc) that decodes it,
// then stopped. It needs its own X display, a trusted test CA and a network with only loopback:
// tests/integration/stream_whip.sh prepares all three and runs it; on its own it is skipped. Another local
// user who sees the relay's port sends to it first, and keeps sending while the engine starts: the stream
// must still reach the receiver.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "platform/displays.h"
#include "shell/dispatcher.h"
#include "shell/stream_commands.h"
#include "stream/encoder_probe.h"
#include "stream/stream_engine.h"
#include "stream/x11_monitor_query.h"
#include "stream/x11_solid_root.h"
#include "stream_test_support.h"
#include "test_env.h"
#include "whip/whip_receiver.h"
#include "whip/whip_start.h"

namespace mv::stream {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kStreamKey = "sk_live_e2e_5a4b3c2d1e";
// The root window's colour, and the size of the display the integration script starts.
constexpr unsigned long kRootPixel = 0x3366cc;
constexpr int kRootRgb[3] = {0x33, 0x66, 0xcc};

// One command sent through the dispatcher, with the one answer it gets; bounded so that a hang fails.
shell::CommandAnswer call(shell::Dispatcher& dispatcher, const std::string& name, json args,
                          std::function<ChannelPtr(std::uint64_t)> channels = nullptr) {
    shell::CommandRequest request;
    request.name = name;
    request.payload = std::move(args);
    request.open_channel = std::move(channels);
    auto answered = std::make_shared<std::promise<shell::CommandAnswer>>();
    std::future<shell::CommandAnswer> future = answered->get_future();
    shell::Reply reply([answered](shell::CommandAnswer a) { answered->set_value(std::move(a)); });
    if (!dispatcher.dispatch(request, reply)) return Error{"not a command: " + name};
    if (future.wait_for(120s) != std::future_status::ready) return Error{"no answer from " + name};
    return future.get();
}

std::string describe(const shell::CommandAnswer& a) {
    if (const auto* j = std::get_if<json>(&a)) return j->dump();
    if (const auto* e = std::get_if<Error>(&a)) return "error: " + e->text;
    return "raw bytes";
}

// A process of another user (nobody) that sends RTP-shaped datagrams to `port` for `seconds`, from before
// the engine starts until after its first packets. Only async-signal-safe calls after the fork.
pid_t start_foreign_sender(std::uint16_t port, int seconds) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::uint8_t packet[200] = {0x80, 102, 0, 1, 0, 0, 0, 1, 0x0B, 0xAD, 0xF0, 0x0D};
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const timespec pause{0, 2'000'000};
    do {
        ++packet[3];
        ::sendto(s, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::nanosleep(&pause, nullptr);
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < seconds);
    ::_exit(0);
}

// The real publisher start, with the foreign sender started the moment the video port exists (the engine
// starts only after the start answers).
asio::awaitable<Result<whip::WhipPublisherPtr>> start_with_foreign_sender(whip::WhipStart start,
                                                                          whip::WhipStartRequest request,
                                                                          std::shared_ptr<pid_t> sender) {
    auto publisher = co_await start(std::move(request));
    if (publisher && *sender == 0) *sender = start_foreign_sender((*publisher)->video_port(), 8);
    co_return publisher;
}

class StreamWhipLive : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("MV_STREAM_WHIP_DIR");
        if (dir == nullptr || std::getenv("MV_WHIP_RECEIVER") == nullptr) {
            GTEST_SKIP() << "run by tests/integration/stream_whip.sh";
        }
        dir_ = dir;
        (void)STREAM_SESSION.take();
        H264_ENCODER.clear();
        AV1_ENCODER.reset_for_tests();
    }
    void TearDown() override {
        H264_ENCODER.clear();
        AV1_ENCODER.reset_for_tests();
    }
    fs::path dir_;
};

TEST_F(StreamWhipLive, ScreenReachesTheReceiverDecodedThenTheStopDeletesTheResourceOnce) {
    test::ScratchAppData scratch;
    test::ScratchHome home(scratch.root());
    test::SolidRoot screen(kRootPixel);
    ASSERT_TRUE(screen.ok()) << "no X display";

    // The engine archive, served by the receiver on the service's own origin.
    const fs::path served = scratch.root() / "served";
    fs::create_directories(served);
    test::write_zip(served / "engine.zip",
                    {test::ArchiveEntry::file("ffmpeg", test::slurp("/usr/bin/ffmpeg"), 0755)});
    const std::string digest = [&] {
        platform::ChildSpec spec;
        spec.program = "/usr/bin/sha256sum";
        spec.args = {(served / "engine.zip").string()};
        spec.stdout_mode = platform::ChildStdio::pipe;
        auto child = platform::spawn_child(spec);
        if (!child) return std::string();
        UniqueFd out = child->take_stdout();
        std::string text = platform::read_to_end(out.get());
        child->wait();
        return text.substr(0, 64);
    }();
    ASSERT_EQ(digest.size(), 64u);

    whip::test::Receiver receiver(dir_, "stream", kStreamKey, served);
    ASSERT_TRUE(receiver.ready()) << "the receiver did not start";

    // Wired as the composition root wires it, with the receiver's origin as the service's own; the
    // certificate is trusted through the system bundle the script replaced, as the program would see it.
    AsyncRuntime runtime(4, 8);
    std::unique_ptr<platform::DesktopWindows> desktop = platform::make_desktop_windows();
    StreamEngineConfig config = built_in_engine_config();
    config.service_origin = receiver.origin();
    ASSERT_EQ(::geteuid(), 0u) << "the foreign sender runs as another user: the script runs this as root";
    auto foreign = std::make_shared<pid_t>(0);
    whip::WhipStart real_start = whip::make_whip_start(runtime);
    whip::WhipStart start = [real_start, foreign](whip::WhipStartRequest request) {
        return start_with_foreign_sender(real_start, std::move(request), foreign);
    };
    StreamEngine engine(runtime, StreamEngineParts{start, {}, x11_monitor_query(*desktop)}, config);
    shell::Dispatcher dispatcher(runtime);
    shell::register_stream_commands(dispatcher, engine);

    const shell::CommandAnswer installed =
        call(dispatcher, "engine_install",
             {{"url", receiver.url("/files/engine.zip")}, {"sha256", digest}, {"version", "7.1-teste"}});
    ASSERT_EQ(describe(installed), "null");

    auto channel = std::make_shared<test::RecordingChannel>();
    const json options = {{"whipUrl", receiver.url("/api/whip/live")},
                          {"streamKey", kStreamKey},
                          {"outputIndex", 0},
                          {"fps", 30},
                          {"kbps", 2500},
                          {"downscale", false},
                          {"audio", false},
                          {"cursor", false},
                          {"replay", true}};
    const auto open_channel = [channel](std::uint64_t id) -> ChannelPtr {
        return id == 7 ? channel : nullptr;
    };
    const shell::CommandAnswer started =
        call(dispatcher, "native_stream_start", {{"options", options}, {"onEvent", {{"__mvChannel", 7}}}},
             open_channel);
    ASSERT_EQ(describe(started), "\"libx264\"") << receiver.state().dump();
    std::optional<StreamSession> recorded = STREAM_SESSION.take();
    ASSERT_TRUE(recorded.has_value());
    const pid_t engine_pid = recorded->engine_process.pid();
    (void)STREAM_SESSION.record(std::move(*recorded));
    ASSERT_GT(*foreign, 0) << "the foreign sender did not start";

    // Generous for a busy machine; how fast the frames came is printed, not judged (bench/ measures speed).
    EXPECT_TRUE(whip::test::eventually([&] { return receiver.state().value("video_frames", 0) >= 60; }, 60s))
        << receiver.state().dump();
    const json seen = receiver.state();
    std::printf("receiver: 60 frames %s s after its answer\n", seen["seconds_to_60_frames"].dump().c_str());
    EXPECT_EQ(seen["video_size"], json::array({screen.width(), screen.height()}));
    ASSERT_TRUE(seen["video_colour"].is_array()) << seen.dump();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(seen["video_colour"][i].get<int>(), kRootRgb[i], 12) << "channel " << i;
    EXPECT_EQ(seen.value("posts", 0), 1);
    EXPECT_EQ(seen.value("bad_auth", -1), 0);
    EXPECT_EQ(seen.value("connection", ""), "connected");
    int foreign_status = 0;
    ASSERT_EQ(::waitpid(*foreign, &foreign_status, 0), *foreign);
    EXPECT_TRUE(WIFEXITED(foreign_status) && WEXITSTATUS(foreign_status) == 0)
        << "the foreign sender could not run as another user";

    // The progress reader reports once a second.
    ASSERT_TRUE(
        channel->wait_for([](const auto& m) { return test::RecordingChannel::stats_count(m) >= 2; }, 60s))
        << channel->messages().size();
    for (const json& m : channel->messages()) {
        if (m.value("kind", "") != "stats") continue;
        EXPECT_EQ(m["encoder"], "libx264");
        EXPECT_TRUE(m["fps"].is_number()) << m.dump();
    }
    // With the replay on the engine writes a tee and reports no bit rate: the figure is what was carried.
    EXPECT_GT(channel->messages().back().value("kbps", 0.0), 0.0) << channel->messages().back().dump();
    EXPECT_EQ(test::RecordingChannel::ended_count(channel->messages()), 0);

    EXPECT_EQ(describe(call(dispatcher, "native_stream_stop", json::object())), "null");
    EXPECT_FALSE(STREAM_SESSION.present());
    EXPECT_NE(::kill(engine_pid, 0), 0) << "the engine still runs after the stop";
    // The DELETE is sent before the stop answers; the receiver may record it a moment later.
    EXPECT_TRUE(whip::test::eventually([&] { return !receiver.state()["deletes"].empty(); }, 20s));
    ASSERT_TRUE(channel->wait_for_ended(30s));
    engine.wait_for_readers();
    // A second stop finds nothing and sends nothing more.
    EXPECT_EQ(describe(call(dispatcher, "native_stream_stop", json::object())), "null");

    const json deletes = receiver.state()["deletes"];
    ASSERT_EQ(deletes.size(), 1u) << deletes.dump();
    EXPECT_EQ(deletes[0]["path"], "/api/whip/resource/1");
    EXPECT_EQ(deletes[0]["authorised"], true);
    const auto messages = channel->messages();
    EXPECT_EQ(test::RecordingChannel::ended_count(messages), 1);
    EXPECT_EQ(messages.back(), (json{{"kind", "ended"}, {"error", nullptr}}));
}

}  // namespace
}  // namespace mv::stream
