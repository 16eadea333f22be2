// The whole road with the real engine: installed through `engine_install` from a local HTTPS server, probed,
// streaming an Xvfb screen to loopback RTP ports with the replay ring and sound on, a clip saved and checked
// with ffprobe, then stopped. Needs an X display (the test session runner provides one).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "stream/encoder_probe.h"
#include "stream/engine_paths.h"
#include "stream/stream_engine.h"
#include "stream_test_support.h"
#include "test_env.h"

namespace mv::stream {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A loopback UDP socket that counts the datagrams it receives.
class UdpCounter {
  public:
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // reads it back. Two counters can therefore run side by side without agreeing on ports.
    UdpCounter() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The 100 ms timeout makes recv return even when nothing arrives, so the loop gets to look
        // at `done_`. Without it the join in the destructor could wait forever on a quiet socket.
        timeval tv{0, 100000};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] {
            char buf[2048];
            while (!done_) {
                if (::recv(fd_.get(), buf, sizeof buf, 0) > 0) ++count_;
            }
        });
    }
    ~UdpCounter() {
        // The flag has to go up before the join. The socket member is destroyed after this body,
        // so the thread has ended before its descriptor goes away.
        done_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    int count() const { return count_; }

  private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

// Gives an empty string when the program cannot be spawned and ignores the exit status, so callers
// have to judge success by the text.
std::string run_for_output(const fs::path& program, const std::vector<std::string>& args) {
    platform::ChildSpec spec;
    spec.program = program;
    spec.args = args;
    spec.stdout_mode = platform::ChildStdio::pipe;
    auto child = platform::spawn_child(spec);
    if (!child) return {};
    UniqueFd out = child->take_stdout();
    // The pipe is drained before the wait: a child that writes more than the pipe holds would
    // block, and waiting for it first would never end.
    std::string text = platform::read_to_end(out.get());
    child->wait();
    return text;
}

TEST(StreamLive, RealEngineStreamsAnXScreenKeepsTheReplayAndSavesAClip) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts the same as a missing one.
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "no X display: run inside scripts/with-session";
    test::ScratchAppData scratch;
    test::ScratchHome home(scratch.root());
    (void)STREAM_SESSION.take();
    // The session and the encoder names live outside the test, so leftovers of an earlier one are
    // dropped before the real engine is asked.
    H264_ENCODER.clear();
    AV1_ENCODER.reset_for_tests();

    test::LocalHttpsServer server(scratch.root() / "served");
    ASSERT_TRUE(server.ok());
    // The archive entry carries mode 0755 because the unpacked file has to be executable. The zip
    // must be complete before its digest is taken.
    test::write_zip(server.folder() / "engine.zip",
                    {test::ArchiveEntry::file("ffmpeg", test::slurp("/usr/bin/ffmpeg"), 0755)});
    // sha256sum prints 64 hex digits followed by the file name; the install call below passes on
    // just the first 64 characters.
    const std::string digest =
        run_for_output("/usr/bin/sha256sum", {(server.folder() / "engine.zip").string()});

    UdpCounter video, audio;
    auto log = std::make_shared<test::PublisherLog>();
    std::atomic<bool> feeding{false};
    std::thread feeder;
    StreamEngineParts parts;
    // The outer lambda only calls an inner coroutine that captures nothing and gets the log and
    // ports as parameters. Parameters are copied into the coroutine's frame, while captures would
    // stay in a lambda object that may be gone when the coroutine resumes.
    parts.whip_start = [&](whip::WhipStartRequest) -> asio::awaitable<Result<whip::WhipPublisherPtr>> {
        return [](std::shared_ptr<test::PublisherLog> l, std::uint16_t v,
                  std::uint16_t a) -> asio::awaitable<Result<whip::WhipPublisherPtr>> {
            co_return whip::WhipPublisherPtr(std::make_unique<test::FakePublisher>(l, v, std::nullopt, a));
        }(log, video.port(), audio.port());
    };
    // Silence paced at 10 ms chunks, as the capture would deliver it, until the flag is raised.
    parts.audio_start = [&](std::uint32_t, bool, CaptureStopFlag stop, media::AudioSinkPtr sink) {
        feeding = true;
        feeder = std::thread([stop, sink = std::move(sink)]() mutable {
            std::vector<std::uint8_t> chunk(3840, 0);
            auto next = std::chrono::steady_clock::now();
            while (!stop->load() && sink->push(chunk)) {
                // Each deadline is counted from the previous one and not from the current time, so
                // the time spent in push does not add up as drift. 3840 bytes every 10 ms make
                // 384000 bytes a second.
                next += 10ms;
                std::this_thread::sleep_until(next);
            }
        });
        return Status{};
    };
    parts.monitor_query = [&](std::uint32_t) -> Result<X11Capture> {
        return X11Capture{display, 0, 0, 1920, 1080};
    };
    AsyncRuntime rt(4, 4);
    StreamEngineConfig config{server.origin(), {}, true};
    config.download.ca_file = server.ca_file();
    StreamEngine engine(rt, std::move(parts), config);

    const Status installed = test::await_task(
        rt, engine.engine_install(server.origin() + "engine.zip", digest.substr(0, 64), "teste"));
    ASSERT_TRUE(installed.ok()) << installed.error();
    const Result<std::string> probed = test::await_task(rt, engine.engine_encoder());
    ASSERT_TRUE(probed.ok()) << probed.error();
    EXPECT_EQ(*probed, "libx264");

    auto channel = std::make_shared<test::RecordingChannel>();
    StreamOptions o;
    o.whip_url = server.origin() + "whip";
    o.stream_key = "chave";
    o.fps = 30;
    o.kbps = 1500;
    o.audio = true;
    o.replay = true;
    o.cursor = true;
    // The region lies inside the 1920 by 1080 monitor reported above: it ends at 16 + 640 = 656
    // across and 16 + 360 = 376 down.
    o.region = Region{16, 16, 640, 360};
    const Result<std::string> started = test::await_task(rt, engine.native_stream_start(o, channel));
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, "libx264");

    ASSERT_TRUE(
        channel->wait_for([](const auto& m) { return test::RecordingChannel::stats_count(m) >= 3; }, 30s))
        << channel->messages().size();
    // Relies on the stream still running: had it ended, the last message would be the ended event,
    // which has no `encoder` key.
    const auto stats = channel->messages().back();
    EXPECT_EQ(stats["encoder"], "libx264");
    EXPECT_GT(stats["fps"].get<double>(), 0.0);

    // The ring fills in 2-second segments; until two exist the clip waits.
    Result<std::string> clip = fail("");
    // Up to 30 tries with 500 ms between them, about 15 seconds of pauses. Only the answer that
    // the replay is still filling is tried again; another error leaves the loop at once and is
    // shown by the assertion after it.
    for (int i = 0; i < 30; ++i) {
        clip = test::await_task(rt, engine.native_clip_save(10, "Jogada ao vivo!"));
        if (clip.ok() || clip.error() != "o replay ainda está enchendo; tente de novo em alguns segundos")
            break;
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(clip.ok()) << clip.error();
    // The exclamation mark of the title is dropped from the file name.
    EXPECT_EQ(fs::path(*clip).filename(), "Jogada ao vivo.mp4");
    const std::string codecs = run_for_output(
        "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", *clip});
    EXPECT_NE(codecs.find("h264"), std::string::npos) << codecs;
    EXPECT_NE(codecs.find("aac"), std::string::npos) << codecs;
    const std::string duration = run_for_output(
        "/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", *clip});
    // Ten seconds were asked for, but a ring that has just begun to fill may hold less, so the
    // bound stays under one 2-second segment. Empty ffprobe output turns into 0 and fails here.
    EXPECT_GT(std::atof(duration.c_str()), 1.5) << duration;
    EXPECT_GT(video.count(), 10);
    EXPECT_GT(audio.count(), 10);

    // The session is taken out only to read the pid and is recorded again before the stop, which
    // has to find it there.
    std::optional<StreamSession> s = STREAM_SESSION.take();
    ASSERT_TRUE(s.has_value());
    const pid_t pid = s->engine_process.pid();
    (void)STREAM_SESSION.record(std::move(*s));
    test::await_void(rt, engine.native_stream_stop());
    // Signal 0 delivers nothing and only tests whether the pid exists. A process that has ended
    // but has not been reaped still exists, so this also shows that the engine was waited for.
    EXPECT_NE(::kill(pid, 0), 0) << "no engine left running";
    ASSERT_TRUE(channel->wait_for_ended());
    engine.wait_for_readers();
    EXPECT_EQ(test::RecordingChannel::ended_count(channel->messages()), 1);
    EXPECT_EQ(channel->messages().back(), (nlohmann::ordered_json{{"kind", "ended"}, {"error", nullptr}}));
    EXPECT_EQ(log->closes, 1);
    // The feeder leaves its loop once the stop flag is up or a push is refused. It must be joined
    // here, since destroying a joinable std::thread terminates the program.
    if (feeder.joinable()) feeder.join();
    EXPECT_TRUE(feeding);
    H264_ENCODER.clear();
}

}  // namespace
}  // namespace mv::stream
