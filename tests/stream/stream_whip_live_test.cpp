// The whole stream end to end, through the commands as the page calls them: the real engine installed
// through `engine_install` from a local HTTPS server, a screen of a known colour captured from Xvfb, encoded
// with libx264 and published by the real WHIP publisher to an independent receiver (aiortc) that decodes it,
// then stopped. It needs its own X display, a trusted test CA and a network with only loopback:
// tests/integration/stream_whip.sh prepares all three and runs it; on its own it is skipped.
#include <gtest/gtest.h>
#include <signal.h>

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
    StreamEngine engine(
        runtime, StreamEngineParts{whip::make_whip_start(runtime), {}, x11_monitor_query(*desktop)}, config);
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
                          {"replay", false}};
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

    // The progress reader reports once a second.
    ASSERT_TRUE(
        channel->wait_for([](const auto& m) { return test::RecordingChannel::stats_count(m) >= 2; }, 60s))
        << channel->messages().size();
    for (const json& m : channel->messages()) {
        if (m.value("kind", "") != "stats") continue;
        EXPECT_EQ(m["encoder"], "libx264");
        EXPECT_TRUE(m["fps"].is_number()) << m.dump();
    }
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
