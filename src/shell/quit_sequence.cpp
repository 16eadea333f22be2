#include "shell/quit_sequence.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "media/loopback_capture.h"
#include "shell/app_audio.h"

namespace mv::shell {

namespace {

// The stop sends one DELETE, whose own time limit is shorter; this only keeps a stuck stop from keeping
// the program alive.
constexpr auto kStreamStopLimit = std::chrono::seconds(20);
constexpr auto kCaptureEndLimit = std::chrono::seconds(3);

asio::awaitable<void> stop_stream(stream::StreamEngine& engine, std::shared_ptr<std::promise<void>> done) {
    co_await engine.native_stream_stop();
    done->set_value();
}

}  // namespace

void run_quit_sequence(QuitParts parts) {
    app_audio_stop();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> stopped = done->get_future();
    parts.runtime.spawn(stop_stream(parts.engine, done));
    if (stopped.wait_for(kStreamStopLimit) != std::future_status::ready)
        std::fprintf(stderr, "mirevalta: the stream did not stop in time\n");
    if (!media::wait_for_capture_threads(kCaptureEndLimit))
        std::fprintf(stderr, "mirevalta: a sound capture did not end in time\n");
    parts.engine.wait_for_readers();
    parts.runtime.stop_and_join();
}

}  // namespace mv::shell
