/*
 * Runs a `StreamEngine` with a script in place of ffmpeg, a fake publisher and an injected sound
 * capture, and checks what stays recorded, closed and reported after starts, stops, failures and
 * clip saves. The fixture copies the script into a scratch folder, and a `mode` file beside it
 * selects its behaviour. Tests start a stream, follow its events on a recording channel and read
 * the publisher's log. The recorded session and the encoder names are shared by the whole process,
 * so set-up replaces them before each test. Event counts are final only once the engine's readers
 * have been waited for.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "log/app_folders.h"
#include "media/loopback_capture.h"
#include "platform/fake/fake_desktop_windows.h"
#include "shell/app_audio.h"
#include "shell/quit_sequence.h"
#include "stream/clip_save.h"
#include "stream/encoder_probe.h"
#include "stream/engine_paths.h"
#include "stream/stream_engine.h"
#include "stream_test_support.h"
#include "test_env.h"

namespace mv::stream {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Signal 0 only asks whether the pid exists. An ended process that nobody has reaped still exists,
// so true means it was also waited for.
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

// The fake engine's pid, found from the one session recorded.
struct AudioCalls {
    // Guards the fields below, since the start callback may fill them on a runtime thread while
    // the test reads them from its own. `flag` and `sink` are set only by a start that succeeds.
    std::mutex mutex;
    std::vector<std::uint32_t> pids;
    std::vector<bool> includes;
    CaptureStopFlag flag;
    media::AudioSinkPtr sink;
};

class StreamSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)STREAM_SESSION.take();
        // With a name already stored, a start can answer it directly; the tests expect exactly
        // this one back.
        H264_ENCODER.store("h264_nvenc");
        AV1_ENCODER.reset_for_tests();
        // The folder has to exist first, as copy_file creates no parents. The copy takes over the
        // script's permissions too, so the fixture itself must be executable.
        fs::create_directories(engine_dir());
        fs::copy_file(fs::path(__FILE__).parent_path() / "fixtures" / "fake_engine.sh", engine_ffmpeg_path());
        mode("stream");
        publisher_log_ = std::make_shared<test::PublisherLog>();
        StreamEngineParts parts;
        parts.whip_start =
            [this](whip::WhipStartRequest request) -> asio::awaitable<Result<whip::WhipPublisherPtr>> {
            // The lambda is no coroutine itself: it hands `this` and the request to a static one
            // as parameters. These live in the coroutine's frame and stay valid across
            // suspensions, which captures would not do once the lambda object is gone.
            return start_publisher(this, std::move(request));
        };
        parts.audio_start = [this](std::uint32_t pid, bool include, CaptureStopFlag stop,
                                   media::AudioSinkPtr sink) {
            std::lock_guard lock(audio_.mutex);
            audio_.pids.push_back(pid);
            audio_.includes.push_back(include);
            // The call is noted before it fails, so the lists also show refused attempts, while
            // `flag` stays empty.
            if (audio_fails_) return Status(fail("sem dispositivo"));
            std::vector<std::uint8_t> chunk(3840, 0x11);
            // Exactly one chunk goes to the sink, and a test later waits for a file of just these
            // 3840 bytes. The sink is then kept, so it outlives the callback.
            sink->push(chunk);
            audio_.flag = std::move(stop);
            audio_.sink = std::move(sink);
            return Status{};
        };
        parts.monitor_query = [](std::uint32_t) -> Result<X11Capture> {
            return X11Capture{":0", 0, 0, 640, 360};
        };
        engine_ = std::make_unique<StreamEngine>(runtime_, std::move(parts),
                                                 StreamEngineConfig{"https://mirevalta.app/", {}, true});
    }
    void TearDown() override {
        // Once the quit sequence has joined the runtime's threads nothing could run the awaited
        // task, so the stop is skipped in that case.
        if (!runtime_joined_) test::await_void(runtime_, engine_->stop_stream());
        // The readers have to finish before the engine they belong to is destroyed.
        engine_->wait_for_readers();
        engine_.reset();
        H264_ENCODER.clear();
        AV1_ENCODER.reset_for_tests();
    }

    static asio::awaitable<Result<whip::WhipPublisherPtr>> start_publisher(StreamSessionTest* self,
                                                                           whip::WhipStartRequest request) {
        std::string refusal;
        {
            // The lock covers only the bookkeeping and is released before the wait below. A test
            // polls `starts` under the same mutex while the publisher is held, and would block if
            // the lock were kept.
            std::lock_guard lock(self->publisher_log_->mutex);
            self->publisher_log_->starts.push_back(request);
            // Each attempt uses up one refusal from the front: with two queued, the first two
            // starts fail and a third would succeed.
            if (!self->refusals_.empty()) {
                refusal = self->refusals_.front();
                self->refusals_.erase(self->refusals_.begin());
            }
        }
        if (!refusal.empty()) co_return fail(refusal);
        // A media server that is slow to answer; blocking one worker is fine, the runtime has four.
        if (self->publisher_hold_.valid()) self->publisher_hold_.wait();
        // The sound port is given only when the request asked for sound.
        co_return whip::WhipPublisherPtr(std::make_unique<test::FakePublisher>(
            self->publisher_log_, 5004, std::nullopt,
            request.audio ? std::optional<std::uint16_t>(5006) : std::nullopt));
    }

    void mode(const std::string& m) { test::write_file(engine_dir() / "mode", m); }

    // The plain case, with sound, replay and codec left at their defaults; tests switch on what
    // they need.
    StreamOptions options() {
        StreamOptions o;
        o.whip_url = "https://mirevalta.app/whip/sala";
        o.stream_key = "chave";
        o.fps = 30;
        o.kbps = 2500;
        return o;
    }

    Result<std::string> start(StreamOptions o, ChannelPtr channel) {
        return test::await_task(runtime_, engine_->native_stream_start(std::move(o), std::move(channel)));
    }

    // Takes the session out, reads the pid and records it again, or gives -1 when there is none.
    // For a moment no session is present, so it must not be called while a start or stop is under
    // way.
    pid_t recorded_pid() {
        std::optional<StreamSession> s = STREAM_SESSION.take();
        if (!s) return -1;
        const pid_t pid = s->engine_process.pid();
        (void)STREAM_SESSION.record(std::move(*s));
        return pid;
    }

    // The order of these members matters: `home_` is built from the root of `scratch_`, and
    // `engine_` works on `runtime_`, so it comes after it and is destroyed before it.
    test::ScratchAppData scratch_;
    test::ScratchHome home_{scratch_.root()};
    AsyncRuntime runtime_{4, 4};
    std::shared_ptr<test::PublisherLog> publisher_log_;
    std::vector<std::string> refusals_;
    AudioCalls audio_;
    bool audio_fails_ = false;
    // Left invalid, it delays nothing; a test that sets it holds back each publisher start until
    // its promise is fulfilled.
    std::shared_future<void> publisher_hold_;
    std::unique_ptr<StreamEngine> engine_;
    bool runtime_joined_ = false;
};

// Sound that never ends by itself: a capture of it runs until its flag is raised.
class EndlessSource final : public platform::AppAudioSource {
  public:
    void wait_and_drain(std::chrono::milliseconds max_wait, const platform::AudioPacketFn& on_packet,
                        const platform::AudioStreamGoneFn&) override {
        // Waits the full time it is allowed, then delivers 960 floats. It never reports the stream
        // as gone, so the capture has no reason of its own to end.
        std::this_thread::sleep_for(max_wait);
        on_packet(1, std::vector<float>(960, 0.25f));
    }
};

// Quitting while a stream and the page's sound capture run: the quit sequence returns only once the
// stream's resource was deleted (once), the engine has ended, the capture thread has let go of its channel
// and the runtime's threads are joined.
TEST_F(StreamSessionTest, TheQuitSequenceStopsTheStreamEndsTheCaptureAndJoinsTheThreads) {
    auto events = std::make_shared<test::RecordingChannel>();
    ASSERT_TRUE(start(options(), events).ok());
    const pid_t pid = recorded_pid();
    ASSERT_GT(pid, 0);

    platform::FakeDesktopWindows windows;
    shell::AppAudioFacilities facilities{
        windows, 1, [](std::uint32_t p, bool include, media::StopFlag stop, media::AudioSinkPtr sink) {
            // Only the audio source is replaced; the capture and its thread are the real ones,
            // which is what lets the test check that the thread ends.
            return media::start_loopback_capture_with(
                [](std::uint32_t, bool) -> Result<std::unique_ptr<platform::AppAudioSource>> {
                    return std::unique_ptr<platform::AppAudioSource>(std::make_unique<EndlessSource>());
                },
                2s, p, include, std::move(stop), std::move(sink));
        }};
    auto sound = std::make_shared<test::RecordingChannel>();
    ASSERT_TRUE(shell::app_audio_start(std::nullopt, sound, facilities).ok());
    // Reference counts make the thread visible: above 1 the capture still shares the channel, and
    // a fall back to 1 after quitting shows that it has let go.
    ASSERT_GT(sound.use_count(), 1) << "the capture holds its channel";

    shell::run_quit_sequence(shell::QuitParts{runtime_, *engine_});
    // From here on the runtime can run nothing, and the tear-down has to know it.
    runtime_joined_ = true;

    EXPECT_EQ(publisher_log_->closes, 1) << "one close of the publisher: one DELETE";
    EXPECT_FALSE(STREAM_SESSION.present());
    EXPECT_TRUE(process_gone(pid)) << "the engine still runs";
    EXPECT_EQ(sound.use_count(), 1) << "the capture thread still runs";
    // A wait of zero gives no grace time: the capture threads must already have ended when the
    // quit sequence returns.
    EXPECT_TRUE(media::wait_for_capture_threads(0ms));
    EXPECT_EQ(test::RecordingChannel::ended_count(events->messages()), 1);
}

TEST_F(StreamSessionTest, StatsFlowUntilTheStopThenOneEndedWithNull) {
    auto channel = std::make_shared<test::RecordingChannel>();
    StreamOptions o = options();
    o.audio = true;
    const Result<std::string> encoder = start(o, channel);
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    EXPECT_EQ(*encoder, "h264_nvenc");
    const pid_t pid = recorded_pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(channel->wait_for([](const auto& m) { return test::RecordingChannel::stats_count(m) >= 3; }));
    const auto first = channel->messages().front();
    EXPECT_EQ(first, (nlohmann::ordered_json{{"kind", "stats"},
                                             {"fps", 30.0},
                                             {"kbps", 2500.0},
                                             {"dropped", 0},
                                             {"duplicated", 0},
                                             {"speed", 1.0},
                                             {"encoder", "h264_nvenc"}}));
    // The sound capture excludes this program's own tree and feeds the engine's standard input.
    {
        std::lock_guard lock(audio_.mutex);
        ASSERT_EQ(audio_.pids.size(), 1u);
        EXPECT_EQ(audio_.pids[0], static_cast<std::uint32_t>(::getpid()));
        EXPECT_FALSE(audio_.includes[0]);
    }
    // The predicate ignores the messages and uses the channel's wait only to look at the file
    // again until it holds the one chunk of 3840 bytes.
    EXPECT_TRUE(
        channel->wait_for([&](const auto&) { return fs::file_size(engine_dir() / "audio.bin") == 3840; }));

    test::await_void(runtime_, engine_->native_stream_stop());
    EXPECT_TRUE(process_gone(pid)) << "the engine is terminated and reaped";
    EXPECT_TRUE(audio_.flag->load());
    EXPECT_EQ(publisher_log_->closes, 1);
    ASSERT_TRUE(channel->wait_for_ended());
    // After this wait no reader can add another event, so the count of one ended event below is
    // final.
    engine_->wait_for_readers();
    const auto messages = channel->messages();
    EXPECT_EQ(test::RecordingChannel::ended_count(messages), 1);
    EXPECT_EQ(messages.back(), (nlohmann::ordered_json{{"kind", "ended"}, {"error", nullptr}}));
    EXPECT_FALSE(STREAM_SESSION.present());
    // A second stop finds nothing.
    test::await_void(runtime_, engine_->native_stream_stop());
    // The count is still 1, so the second stop did not close the publisher again.
    EXPECT_EQ(publisher_log_->closes, 1);
}

TEST_F(StreamSessionTest, WhereTheEngineGivesNoBitRateTheStatsCarryWhatThePublisherCarried) {
    mode("tee");
    auto channel = std::make_shared<test::RecordingChannel>();
    const Result<std::string> encoder = start(options(), channel);
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    // The fake publisher carries about 1.25 MB a second for as long as the test looks.
    std::jthread carrier([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            // 12500 bytes every 10 ms are 1.25 MB or 10000 kbit a second. Sleeps may run longer
            // than asked, so the test only wants a rate above zero.
            publisher_log_->video_bytes += 12'500;
            std::this_thread::sleep_for(10ms);
        }
    });
    // The defaults given to value() let the search pass over events without these keys, such as
    // the ended one.
    const auto carried_some = [](const auto& messages) {
        for (const auto& m : messages)
            if (m.value("kind", "") == "stats" && m.value("kbps", 0.0) > 0.0) return true;
        return false;
    };
    EXPECT_TRUE(channel->wait_for(carried_some)) << "every stats event said 0 kbit/s";
    // The carrier needs no explicit stop: its jthread destructor requests one and joins when the
    // test body ends, before the tear-down.
    test::await_void(runtime_, engine_->native_stream_stop());
}

TEST_F(StreamSessionTest, EngineThatDiesEndsWithItsLastMessageAndCleansUp) {
    mode("dies");
    auto channel = std::make_shared<test::RecordingChannel>();
    StreamOptions o = options();
    o.audio = true;
    ASSERT_TRUE(start(o, channel).ok());
    ASSERT_TRUE(channel->wait_for_ended());
    engine_->wait_for_readers();
    const auto messages = channel->messages();
    // Exactly two events: the one stats report the engine gave before dying, then the ended event
    // with its last error line.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["kind"], "stats");
    EXPECT_EQ(messages[1], (nlohmann::ordered_json{{"kind", "ended"}, {"error", "Conversion failed!"}}));
    EXPECT_FALSE(STREAM_SESSION.present());
    // The ended event may arrive before the clean-up has closed the publisher, so the close is
    // waited for, up to 5 seconds, instead of being checked at once.
    EXPECT_EQ(publisher_log_->closed.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(audio_.flag->load());
}

TEST_F(StreamSessionTest, StartFailuresAnswerTheirTexts) {
    auto channel = std::make_shared<test::RecordingChannel>();
    // A running stream is stopped first, also when the new start is then refused.
    ASSERT_TRUE(start(options(), channel).ok());
    StreamOptions outside = options();
    // None of the four begins with the configured origin, closing slash included: one has an
    // upper-case host, one stops before the slash, one uses another scheme, and one continues the
    // host name where the slash should be.
    for (const char* url : {"https://MIREVALTA.app/whip", "https://mirevalta.app",
                            "http://mirevalta.app/whip", "https://mirevalta.app.evil.example/whip"}) {
        outside.whip_url = url;
        const Result<std::string> r = start(outside, channel);
        ASSERT_FALSE(r.ok()) << url;
        EXPECT_EQ(r.error(), kWhipOriginRefused);
    }
    EXPECT_FALSE(STREAM_SESSION.present());
    // The single close belongs to the stream that was running. The four refused starts never
    // reached a publisher.
    EXPECT_EQ(publisher_log_->closes, 1);

    // The publisher's refusal is the answer.
    refusals_ = {"a entrada recusou: 401"};
    EXPECT_EQ(start(options(), channel).error(), "a entrada recusou: 401");

    // No engine: the publisher is closed before the answer.
    fs::remove(engine_ffmpeg_path());
    const Result<std::string> missing = start(options(), channel);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::string(kEngineStartFailed) + "No such file or directory (os error 2)");
    // One close from the first stream and one from this start, whose publisher was already up when
    // the engine failed to launch. The start refused with 401 adds none, as it never had a
    // publisher.
    EXPECT_EQ(publisher_log_->closes, 2);
    EXPECT_FALSE(STREAM_SESSION.present());

    // No encoder at all.
    H264_ENCODER.clear();
    // The stored name was cleared and the engine file is gone, so nothing is left that could
    // supply an encoder.
    EXPECT_EQ(start(options(), channel).error(), kNoEncoderText);
}

TEST_F(StreamSessionTest, Av1RefusedByTheServerFallsBackToH264Once) {
    // A stored AV1 encoder makes the start ask for AV1 first; the one queued refusal then hits
    // that attempt and not the H.264 one.
    AV1_ENCODER.store(std::string("av1_nvenc"));
    auto channel = std::make_shared<test::RecordingChannel>();
    StreamOptions o = options();
    o.codec = "av1";
    refusals_ = {"codec não suportado"};
    const Result<std::string> r = start(o, channel);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "h264_nvenc");
    ASSERT_EQ(publisher_log_->starts.size(), 2u);
    EXPECT_TRUE(publisher_log_->starts[0].av1);
    EXPECT_FALSE(publisher_log_->starts[1].av1);
    EXPECT_EQ(publisher_log_->starts[1].token, "chave");
    EXPECT_NE(test::slurp(log_file_path())
                  .find("[info] motor: AV1 recusado pela entrada (codec não suportado); usando H.264"),
              std::string::npos);

    // Upper-case AV1 streams H.264 and tries no AV1 probe.
    o.codec = "AV1";
    // The queue of refusals is empty by now, so this start makes one attempt, the third in the
    // log.
    EXPECT_EQ(*start(o, channel), "h264_nvenc");
    EXPECT_FALSE(publisher_log_->starts.back().av1);

    // Both refusals: the second one's text, no third attempt.
    o.codec = "av1";
    refusals_ = {"primeira", "segunda"};
    EXPECT_EQ(start(o, channel).error(), "segunda");
    // 2 attempts for the fallback, 1 for the upper-case codec and 2 for the double refusal make 5;
    // a third try after the second refusal would make 6.
    EXPECT_EQ(publisher_log_->starts.size(), 5u);
}

TEST_F(StreamSessionTest, OverlappingStartsLeaveOneStreamAndNoOrphanEngine) {
    auto a = std::make_shared<test::RecordingChannel>();
    auto b = std::make_shared<test::RecordingChannel>();
    std::promise<Result<std::string>> first, second;
    // The channel is passed by value and the promise by reference. std::thread copies its
    // arguments, so the promises, which cannot be copied, go in through std::ref.
    auto run = [this](ChannelPtr ch, std::promise<Result<std::string>>& p) {
        p.set_value(test::await_task(runtime_, engine_->native_stream_start(options(), std::move(ch))));
    };
    std::thread t1(run, a, std::ref(first));
    std::thread t2(run, b, std::ref(second));
    t1.join();
    t2.join();
    ASSERT_TRUE(first.get_future().get().ok());
    ASSERT_TRUE(second.get_future().get().ok());
    // The start that ran first was stopped by the second: its stream ended, its publisher closed.
    EXPECT_EQ(publisher_log_->closes, 1);
    // Which start runs first is left to the scheduler, so either channel may be the one that
    // ended.
    EXPECT_TRUE(a->wait_for_ended(5s) || b->wait_for_ended(5s));
    EXPECT_TRUE(STREAM_SESSION.present());
}

TEST_F(StreamSessionTest, StopDuringAStartEndsTheStreamThatStartThenRecords) {
    std::promise<void> release;
    // The publisher now waits on this promise, which keeps the start unfinished for as long as the
    // test needs.
    publisher_hold_ = release.get_future().share();
    auto channel = std::make_shared<test::RecordingChannel>();
    // The start runs on a thread of its own because it cannot return before the release further
    // down.
    std::future<Result<std::string>> started =
        std::async(std::launch::async, [&] { return start(options(), channel); });
    // The stop may be issued only once the start has reached the publisher. Issued earlier it
    // could find no stream at all, and the test would check nothing.
    ASSERT_TRUE(test::wait_until([&] {
        std::lock_guard lock(publisher_log_->mutex);
        return publisher_log_->starts.size() == 1;
    }));
    std::future<void> stopped =
        std::async(std::launch::async, [&] { test::await_void(runtime_, engine_->native_stream_stop()); });
    // While the publisher is still being started the stop waits for it.
    EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    const Result<std::string> answer = started.get();
    // The start still answers success with its encoder; the waiting stop ends the stream only
    // after that start has recorded it.
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "h264_nvenc");
    EXPECT_FALSE(STREAM_SESSION.present()) << "the stopped stream is not left recorded";
    EXPECT_EQ(publisher_log_->closes, 1);
    ASSERT_TRUE(channel->wait_for_ended());
    EXPECT_EQ(channel->messages().back(), (nlohmann::ordered_json{{"kind", "ended"}, {"error", nullptr}}));
}

TEST_F(StreamSessionTest, SoundThatCannotStartLeavesTheStreamSilent) {
    audio_fails_ = true;
    auto channel = std::make_shared<test::RecordingChannel>();
    StreamOptions o = options();
    o.audio = true;
    ASSERT_TRUE(start(o, channel).ok());
    std::optional<StreamSession> s = STREAM_SESSION.take();
    ASSERT_TRUE(s.has_value());
    // An empty stop flag means that no capture belongs to the session. The session is recorded
    // again afterwards so that the tear-down finds a stream to stop.
    EXPECT_FALSE(s->audio_stop);
    (void)STREAM_SESSION.record(std::move(*s));
}

TEST_F(StreamSessionTest, ClipSaveNeedsAStreamAndEnoughSegments) {
    EXPECT_EQ(test::await_task(runtime_, engine_->native_clip_save(30, "x")).error(), kNoStreamForReplay);
    auto channel = std::make_shared<test::RecordingChannel>();
    StreamOptions o = options();
    o.replay = true;
    ASSERT_TRUE(start(o, channel).ok());
    EXPECT_TRUE(fs::is_directory(replay_dir()));
    // The replay folder exists from the start of the stream but holds no segments yet, which gives
    // a different refusal from having no stream.
    EXPECT_EQ(test::await_task(runtime_, engine_->native_clip_save(30, "x")).error(), kReplayFilling);

    test::write_file(replay_dir() / "v00.ts", "a");
    test::write_file(replay_dir() / "v01.ts", "b");
    // The mode changes while the stream is running and takes effect on the engine run that saves
    // the clip.
    mode("mux-fails");
    EXPECT_EQ(test::await_task(runtime_, engine_->native_clip_save(30, "x")).error(),
              "concat:v00.ts: Invalid data found");
    mode("mux-silent");
    // When the engine fails without a word there is no message to pass on, so a fixed text is the
    // answer; in the case before, its own line was.
    EXPECT_EQ(test::await_task(runtime_, engine_->native_clip_save(30, "x")).error(), "falha ao salvar");
    mode("stream");
    // The path parts and the colon are removed from the title, so the clip lands directly in the
    // clips folder and not two levels above it. A length of 0 seconds is accepted as well.
    const Result<std::string> saved =
        test::await_task(runtime_, engine_->native_clip_save(0, "../../Jogada: final"));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(fs::path(*saved).filename(), "Jogada final.mp4");
    EXPECT_EQ(fs::path(*saved).parent_path(), *clips_dir());
    // A new stream with replay empties the folder of the earlier one.
    ASSERT_TRUE(start(o, channel).ok());
    // Segments left from the earlier stream would otherwise end up in clips of the new one.
    EXPECT_FALSE(fs::exists(replay_dir() / "v00.ts"));
}

}  // namespace
}  // namespace mv::stream
