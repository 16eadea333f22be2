#include "media/loopback_capture.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/os_error.h"
#include "media/chunk_mixer.h"
#include "media/process_tree.h"
#include "platform/process_table.h"
#include "platform/thread.h"

namespace mv::media {

namespace {

constexpr auto kRoundWait = std::chrono::milliseconds(10);

// How many capture threads run, so the program's end can wait for them.
struct RunningCaptures {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningCaptures& running_captures() {
    static RunningCaptures running;
    return running;
}

// Counts one capture thread from before it starts until its very last step.
class CaptureCount {
  public:
    CaptureCount() {
        std::lock_guard lock(running_captures().mutex);
        ++running_captures().count;
    }
    ~CaptureCount() {
        RunningCaptures& r = running_captures();
        std::lock_guard lock(r.mutex);
        if (--r.count == 0) r.ended.notify_all();
    }
    CaptureCount(const CaptureCount&) = delete;
    CaptureCount& operator=(const CaptureCount&) = delete;
};

void capture(const AudioSourceOpener& open, std::uint32_t pid, bool include, const StopFlag& stop,
             AudioSink& sink, std::promise<Status>& answer) {
    auto source = open(pid, include);
    if (!source) {
        answer.set_value(fail(source.error()));
        return;
    }
    answer.set_value({});

    ChunkMixer mixer;
    const auto start = std::chrono::steady_clock::now();
    const platform::AudioPacketFn on_packet = [&](std::uint32_t s, std::span<const float> samples) {
        mixer.add(s, samples);
    };
    const platform::AudioStreamGoneFn on_gone = [&](std::uint32_t s) { mixer.forget(s); };
    while (!stop->load()) {
        (*source)->wait_and_drain(kRoundWait, on_packet, on_gone);
        mixer.fill_to_clock(frames_after(std::chrono::steady_clock::now() - start));
        while (auto chunk = mixer.take_chunk()) {
            if (!sink.push(std::move(*chunk))) {
                stop->store(true);
                return;
            }
        }
    }
}

void capture_thread(std::shared_ptr<CaptureCount> counted, AudioSourceOpener open, std::uint32_t pid,
                    bool include, StopFlag stop, AudioSinkPtr sink, std::promise<Status> answer) {
    platform::set_current_thread_name("mirevalta-app-audio");
    // A sink that writes into a pipe whose reader has gone (the engine ended) gets the write's error; the
    // signal stays pending on this thread and goes with it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    try {
        capture(open, pid, include, stop, *sink, answer);
    } catch (...) {
        // Nothing escapes the thread; a capture that never answered is a time-out for its caller.
        stop->store(true);
    }
    // The answer's end, then the sink, then the thread's reference to the flag.
    { std::promise<Status> dropped = std::move(answer); }
    sink.reset();
    stop.reset();
    counted.reset();
}

}  // namespace

Status start_loopback_capture_with(AudioSourceOpener open, std::chrono::milliseconds open_limit,
                                   std::uint32_t pid, bool include, StopFlag stop, AudioSinkPtr sink) {
    std::promise<Status> answer;
    std::future<Status> opened = answer.get_future();
    StopFlag thread_stop = stop;
    try {
        std::thread(capture_thread, std::make_shared<CaptureCount>(), std::move(open), pid, include,
                    std::move(thread_stop), std::move(sink), std::move(answer))
            .detach();
    } catch (const std::system_error& e) {
        return fail(os_error_text(e.code()));
    }
    const auto deadline = std::chrono::steady_clock::now() + open_limit;
    if (opened.wait_until(deadline) == std::future_status::ready) {
        try {
            return opened.get();
        } catch (const std::future_error&) {
            // the thread ended without answering
        }
    }
    stop->store(true);
    return fail("tempo esgotado ao abrir o áudio");
}

bool wait_for_capture_threads(std::chrono::milliseconds limit) {
    RunningCaptures& r = running_captures();
    std::unique_lock lock(r.mutex);
    return r.ended.wait_for(lock, limit, [&] { return r.count == 0; });
}

Status start_loopback_capture(std::uint32_t pid, bool include, StopFlag stop, AudioSinkPtr sink) {
    return start_loopback_capture_with(open_desktop_audio_source, std::chrono::seconds(5), pid, include,
                                       std::move(stop), std::move(sink));
}

Result<std::unique_ptr<platform::AppAudioSource>> open_desktop_audio_source(std::uint32_t pid, bool include) {
    std::shared_ptr<platform::ProcessTable> table = platform::make_process_table();
    // Asked once per playing stream, so a process started after the capture opened is judged by the tree
    // of that moment.
    auto wanted = [table, pid, include](std::optional<std::uint32_t> player) {
        if (!player) return !include;
        const auto snapshot = table->snapshot();
        const auto tree = collect_process_tree(pid, snapshot);
        const bool in_tree = std::find(tree.begin(), tree.end(), *player) != tree.end();
        return include == in_tree;
    };
    return platform::open_app_audio_source(std::move(wanted));
}

}  // namespace mv::media
