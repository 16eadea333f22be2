/*
 * Runs the capture with scripted sources and sinks, so no sound server is needed. An opener hands
 * over a source, the source's packets come out as chunks pushed to the sink, and the sink records
 * them in a log shared with the test. A capture ends through the stop flag, a refusing sink or a
 * failed opening. Since the capture works on a thread of its own, the tests wait for the sink's
 * release before they read the logged chunks without a lock.
 */
#include "media/loopback_capture.h"

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "media/ffmpeg_stdin_sink.h"
#include "stream/stream_audio.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace mv::media {
namespace {

using namespace std::chrono_literals;

// What a test sink saw, shared with the test after the sink has moved into the capture.
struct SinkLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> chunks;
    // Set by the sink's destructor, so once it is true no further push can change the log.
    bool released = false;
    std::string thread_name;

    bool wait_released(std::chrono::milliseconds limit) {
        // The predicate is tested before sleeping, so a release that came before this call is not
        // missed; false means the limit passed first.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return released; });
    }
    // Takes the lock because the capture may be adding a chunk at the same moment.
    std::size_t count() {
        std::lock_guard lock(mutex);
        return chunks.size();
    }
};

// Logs each chunk and refuses from the accept-th one on. The log is held by shared_ptr because the
// sink is owned, and destroyed, by the capture while the test still reads the log.
class TestSink final : public AudioSink {
  public:
    TestSink(std::shared_ptr<SinkLog> log, std::size_t accept) : log_(std::move(log)), accept_(accept) {}
    ~TestSink() override {
        std::lock_guard lock(log_->mutex);
        log_->released = true;
        log_->changed.notify_all();
    }
    bool push(std::vector<std::uint8_t> chunk) override {
        std::lock_guard lock(log_->mutex);
        char name[16] = {};
        // Asked inside push, so the name is that of the thread the capture pushes from.
        pthread_getname_np(pthread_self(), name, sizeof name);
        log_->thread_name = name;
        log_->chunks.push_back(std::move(chunk));
        log_->changed.notify_all();
        // The chunk is logged before the answer, so a refused one counts too: with accept 1 the
        // first push gives 1 < 1 and is refused, with 9 the ninth is, and SIZE_MAX is never
        // reached.
        return log_->chunks.size() < accept_;
    }

  private:
    std::shared_ptr<SinkLog> log_;
    std::size_t accept_;
};

// A source that plays a constant value, a packet of 10 ms per round.
class ConstantSource final : public platform::AppAudioSource {
  public:
    explicit ConstantSource(float value) : value_(value) {}
    void wait_and_drain(std::chrono::milliseconds max_wait, const platform::AudioPacketFn& on_packet,
                        const platform::AudioStreamGoneFn&) override {
        std::this_thread::sleep_for(max_wait);
        // 960 floats are 480 stereo frames, 10 ms at 48 kHz. A value of zero sends no packet at
        // all, which stands for an app that plays nothing.
        if (value_ != 0.0f) on_packet(1, std::vector<float>(960, value_));
    }

  private:
    float value_;
};

// Builds an opener that ignores the pid and the mode it is given; the delay makes the opening
// itself slow, for the time limit test.
AudioSourceOpener opens(float value, std::chrono::milliseconds delay = 0ms) {
    return [value, delay](std::uint32_t, bool) -> Result<std::unique_ptr<platform::AppAudioSource>> {
        std::this_thread::sleep_for(delay);
        return std::unique_ptr<platform::AppAudioSource>(std::make_unique<ConstantSource>(value));
    };
}

TEST(LoopbackCapture, RunsUntilTheFlagIsRaisedThenReleasesTheSink) {
    auto log = std::make_shared<SinkLog>();
    StopFlag stop = make_stop_flag();
    ASSERT_TRUE(start_loopback_capture_with(opens(0.5f), 5s, 42, true, stop,
                                            std::make_unique<TestSink>(log, SIZE_MAX)));
    // Polls for at most 1000 rounds of 5 ms, about 5 seconds, so a capture that delivers nothing
    // fails the checks below instead of hanging.
    for (int i = 0; i < 1000 && log->count() < 5; ++i)
        std::this_thread::sleep_for(5ms);
    stop->store(true);
    ASSERT_TRUE(log->wait_released(2s));
    ASSERT_GE(log->chunks.size(), 5u);
    EXPECT_EQ(log->thread_name, "mirevalta-app-a");  // the system keeps 15 bytes of a thread's name
    for (const auto& chunk : log->chunks)
        ASSERT_EQ(chunk.size(), kChunkBytes);
}

// The source sends no packets here, so the one chunk the sink gets has to be made by the capture
// itself while nothing plays.
TEST(LoopbackCapture, ASinkThatRefusesItsFirstChunkEndsTheCaptureAndRaisesTheFlag) {
    auto log = std::make_shared<SinkLog>();
    StopFlag stop = make_stop_flag();
    ASSERT_TRUE(
        start_loopback_capture_with(opens(0.0f), 5s, 42, false, stop, std::make_unique<TestSink>(log, 1)));
    ASSERT_TRUE(log->wait_released(2s));
    EXPECT_EQ(log->chunks.size(), 1u);
    // Read straight after the release, so the capture has to raise the flag before it lets go of
    // the sink.
    EXPECT_TRUE(stop->load());
}

TEST(LoopbackCapture, AnOpenErrorIsAnsweredUnchangedAndTheSinkReleased) {
    auto log = std::make_shared<SinkLog>();
    StopFlag stop = make_stop_flag();
    auto refuse = [](std::uint32_t, bool) -> Result<std::unique_ptr<platform::AppAudioSource>> {
        return fail("formato de áudio recusado");
    };
    const Status s =
        start_loopback_capture_with(refuse, 5s, 42, false, stop, std::make_unique<TestSink>(log, 9));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "formato de áudio recusado");
    // Waited for rather than read at once, so the release may also come shortly after the error
    // was answered.
    EXPECT_TRUE(log->wait_released(2s));
    EXPECT_TRUE(log->chunks.empty());
}

TEST(LoopbackCapture, AnOpeningThatTakesTooLongTimesOutAndEndsWhenItOpensLater) {
    auto log = std::make_shared<SinkLog>();
    StopFlag stop = make_stop_flag();
    const auto started = std::chrono::steady_clock::now();
    // The opening takes far longer than the limit, so an answer before it says the limit was kept, on a
    // loaded machine too.
    const Status s = start_loopback_capture_with(opens(0.5f, 3s), 100ms, 42, false, stop,
                                                 std::make_unique<TestSink>(log, SIZE_MAX));
    // The bound of 2 seconds lies between the 100 ms limit and the 3 second opening, so only an
    // answer that did not wait for the opening passes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "tempo esgotado ao abrir o áudio");
    EXPECT_TRUE(stop->load());
    // The late opening sees the raised flag at its first check: nothing is captured.
    ASSERT_TRUE(log->wait_released(10s));
    // The source would play 0.5 if it were drained, so an empty log shows that no round of the
    // capture ran.
    EXPECT_TRUE(log->chunks.empty());
}

TEST(LoopbackCapture, AThreadThatEndsWithoutAnsweringCountsAsATimeOut) {
    auto log = std::make_shared<SinkLog>();
    StopFlag stop = make_stop_flag();
    // The exception must stay inside the capture's thread, where an escape would end the process,
    // and the waiting caller must be woken by the thread's end.
    auto throws = [](std::uint32_t, bool) -> Result<std::unique_ptr<platform::AppAudioSource>> {
        throw std::runtime_error("lost");
    };
    const auto started = std::chrono::steady_clock::now();
    const Status s =
        start_loopback_capture_with(throws, 5s, 42, false, stop, std::make_unique<TestSink>(log, 9));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // not the whole limit
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "tempo esgotado ao abrir o áudio");
    EXPECT_TRUE(stop->load());
    EXPECT_TRUE(log->wait_released(2s));
}

TEST(LoopbackCapture, ASinkWritingIntoAPipeWithoutReaderEndsTheCaptureNotTheProcess) {
    // Any callable sink: here one that writes into a pipe whose reading end is already closed.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    auto log = std::make_shared<SinkLog>();
    struct PipeWriter {
        UniqueFd fd;
        std::shared_ptr<SinkLog> log;
        bool operator()(std::vector<std::uint8_t> chunk) {
            // Without a reader, write fails with EPIPE and returns -1, which differs from the
            // chunk's size, so the sink refuses.
            return ::write(fd.get(), chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        }
        PipeWriter(UniqueFd f, std::shared_ptr<SinkLog> l) : fd(std::move(f)), log(std::move(l)) {}
        // Declaring the destructor suppresses the implicit move, so it is asked for here; with it
        // the type cannot be copied, and one object at a time holds the log.
        PipeWriter(PipeWriter&&) = default;
        ~PipeWriter() {
            // A moved-from writer has a null log and must not report a release: only the object
            // that last held the descriptor does.
            if (!log) return;
            std::lock_guard lock(log->mutex);
            log->released = true;
            log->changed.notify_all();
        }
    };
    // With SIGPIPE at its default the process would end here.
    struct sigaction previous {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, &previous);
    StopFlag stop = make_stop_flag();
    ASSERT_TRUE(start_loopback_capture_with(opens(0.5f), 5s, 42, false, stop,
                                            make_audio_sink(PipeWriter(UniqueFd(fds[1]), log))));
    // EXPECT lets the test go on to restore the signal handler below, which must wait until the
    // capture has stopped writing.
    EXPECT_TRUE(log->wait_released(2s));
    EXPECT_TRUE(stop->load());
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(LoopbackCapture, FeedsTheStreamingEnginesStandardInputUntilStopped) {
    // The wiring of the stream's sound: the engine's own writer of its standard input, as the sink.
    const stream::StreamAudioStart audio_start = [](std::uint32_t pid, bool include,
                                                    stream::CaptureStopFlag stop, AudioSinkPtr sink) {
        return start_loopback_capture_with(opens(0.25f), 5s, pid, include, std::move(stop), std::move(sink));
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd reader(fds[0]);
    stream::CaptureStopFlag stop = stream::make_stop_flag();
    ASSERT_TRUE(audio_start(42, false, stop, ffmpeg_stdin_sink(UniqueFd(fds[1]))));
    std::vector<std::uint8_t> got(3 * kChunkBytes);
    std::size_t done = 0;
    // A read from a pipe may return less than was asked for, so the three chunks are put together
    // piece by piece; 0 here would mean the sound ended too early.
    while (done < got.size()) {
        const ssize_t n = ::read(reader.get(), got.data() + done, got.size() - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    stop->store(true);
    // Releasing the sink closes the pipe: the engine sees the end of its sound input.
    std::uint8_t rest[65536];
    ssize_t n = 0;
    // Drains what was written between the last read and the stop, since the end of file shows only
    // after the buffered bytes.
    while ((n = ::read(reader.get(), rest, sizeof rest)) > 0) {
    }
    EXPECT_EQ(n, 0);
    // 0.25f is 0x3E800000, lowest byte first. Finding it at the very start shows that no silence
    // goes ahead of the first packet.
    const std::vector<std::uint8_t> quarter_le = {0x00, 0x00, 0x80, 0x3E};  // 0.25f
    EXPECT_TRUE(std::equal(quarter_le.begin(), quarter_le.end(), got.begin()));
}

}  // namespace
}  // namespace mv::media
