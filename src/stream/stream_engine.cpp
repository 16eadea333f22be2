/*
 * Runs the stream commands as coroutines and hands probing, installation and clip saving to
 * run_blocking. A start settles the encoder, opens a WHIP publisher, builds the command line from
 * that publisher's ports and spawns the engine; the pieces are then recorded as one session in
 * STREAM_SESSION. A detached reader thread follows the engine's stderr and knows its session by
 * id. The native start and stop both pass through start_gate_, so they do not overlap, and whoever
 * takes the session out of the slot has to end it.
 */
#include "stream/stream_engine.h"

#include <system_error>
#include <thread>

#include "common/blocking_job.h"
#include "common/http/url_origin.h"
#include "manifest/build_config.h"
#include "media/ffmpeg_stdin_sink.h"
#include "platform/child_process.h"
#include "stream/clip_save.h"
#include "stream/encoder_probe.h"
#include "stream/engine_download.h"
#include "stream/engine_log.h"
#include "stream/engine_paths.h"
#include "stream/progress_reader.h"

namespace mv::stream {
namespace fs = std::filesystem;

namespace {

// A coroutine of its own, so the publisher lives in its frame while it closes.
asio::awaitable<void> close_publisher(whip::WhipPublisherPtr publisher) {
    co_await publisher->close();
}

}  // namespace

StreamEngineConfig built_in_engine_config() {
    StreamEngineConfig c;
    c.service_origin = manifest::SERVICE_ORIGIN;
    c.download.loopback_http = manifest::ENGINE_LOOPBACK_HTTP;
    return c;
}

StreamEngine::StreamEngine(AsyncRuntime& runtime, StreamEngineParts parts, StreamEngineConfig config)
    : runtime_(runtime),
      parts_(std::move(parts)),
      config_(std::move(config)),
      start_gate_(runtime.executor()) {}

StreamEngine::~StreamEngine() {
    // Dropping the session terminates and reaps its engine, which ends its reader.
    (void)STREAM_SESSION.take();
    // The detached readers still use the runtime through a raw pointer, so the destructor blocks
    // here until their count is zero.
    wait_for_readers();
}

void StreamEngine::wait_for_readers() {
    std::unique_lock lock(readers_->mutex);
    readers_->idle.wait(lock, [&] { return readers_->running == 0; });
}

asio::awaitable<Status> StreamEngine::engine_install(std::string url, std::string sha256,
                                                     std::string version) {
    if (!engine_url_allowed(url, config_.service_origin, config_.download))
        co_return fail(kEngineOriginRefused);
    const DownloadOptions* download = &config_.download;
    // The job refers to this coroutine's own parameters, which stay alive in its frame while the
    // await below is pending. It moves them out, so it can run only once.
    auto job = [&url, &sha256, &version, download]() -> Result<bool> {
        Status s = install_engine_blocking(std::move(url), std::move(sha256), std::move(version), *download);
        if (!s) return fail(s.error());
        return true;
    };
    Result<bool> r = co_await run_blocking(runtime_, job);
    if (!r) co_return fail(r.error());
    co_return Status{};
}

asio::awaitable<Result<std::string>> StreamEngine::engine_encoder() {
    const bool linux_form = config_.linux_form;
    auto job = [linux_form] { return probe_h264_encoder(linux_form); };
    co_return co_await run_blocking(runtime_, job);
}

asio::awaitable<std::optional<std::string>> StreamEngine::engine_av1() {
    const bool linux_form = config_.linux_form;
    auto job = [linux_form]() -> Result<std::optional<std::string>> { return probe_av1_encoder(linux_form); };
    Result<std::optional<std::string>> r = co_await run_blocking(runtime_, job);
    if (!r) co_return std::nullopt;
    co_return *r;
}

asio::awaitable<void> StreamEngine::native_stream_stop() {
    // A start still under way has recorded nothing yet: the stop waits for it and then ends what it
    // started, so that a stream the user stopped never goes on running.
    StartGate::Pass pass = co_await start_gate_.enter();
    co_await stop_stream();
}

asio::awaitable<void> StreamEngine::stop_stream() {
    // Taking the session empties the slot before the first suspension, so a reader or a second
    // stop that comes meanwhile finds nothing and the session is not ended twice.
    std::optional<StreamSession> session = STREAM_SESSION.take();
    if (!session) co_return;
    co_await end_session(std::move(*session));
}

asio::awaitable<void> StreamEngine::end_session(StreamSession session) {
    // The flag goes up before the engine is terminated, so the sound capture is told to stop
    // before its pipe breaks.
    if (session.audio_stop) {
        session.audio_stop->store(true);
        session.audio_stop.reset();
    }
    session.engine_process.terminate();
    session.engine_process.close_stdin();
    // Short after the termination; its exit code is not used.
    (void)session.engine_process.wait();
    if (session.publisher) co_await session.publisher->close();
}

asio::awaitable<Result<std::string>> StreamEngine::native_stream_start(StreamOptions options,
                                                                       ChannelPtr on_event) {
    // The pass is a named local so that it is held in this frame until start_locked has finished,
    // on failure as well as success.
    StartGate::Pass pass = co_await start_gate_.enter();
    co_return co_await start_locked(std::move(options), std::move(on_event));
}

Result<CaptureInput> StreamEngine::capture_input(std::uint32_t output_index) {
    if (!config_.linux_form) return CaptureInput{DdagrabCapture{}};
    if (!parts_.monitor_query) return fail("no monitor query");
    Result<X11Capture> monitor = parts_.monitor_query(output_index);
    if (!monitor) return fail(monitor.error());
    return CaptureInput{std::move(*monitor)};
}

asio::awaitable<Result<std::string>> StreamEngine::start_locked(StreamOptions options, ChannelPtr on_event) {
    // Calls stop_stream and not native_stream_stop, because the caller already holds the gate's
    // pass. The earlier stream ends here even if the new address is then refused.
    co_await stop_stream();
    if (!http::url_within_stream_origin(options.whip_url, config_.service_origin))
        co_return fail(kWhipOriginRefused);

    const bool linux_form = config_.linux_form;
    auto h264_job = [linux_form] { return probe_h264_encoder(linux_form); };
    Result<std::string> h264 = co_await run_blocking(runtime_, h264_job);
    if (!h264) co_return fail(h264.error());
    std::string encoder = *h264;
    bool av1 = false;
    if (options.codec && *options.codec == "av1") {
        auto av1_job = [linux_form]() -> Result<std::optional<std::string>> {
            return probe_av1_encoder(linux_form);
        };
        Result<std::optional<std::string>> found = co_await run_blocking(runtime_, av1_job);
        // A failed AV1 probe and one that finds nothing are treated alike: the stream goes on with
        // the H.264 encoder already chosen.
        if (found && found->has_value()) {
            encoder = **found;
            av1 = true;
        }
    }

    // Named, never a temporary inside the awaited call (see common/blocking_job.h).
    whip::WhipStartRequest request{options.whip_url, options.stream_key, on_event, options.audio, av1,
                                   options.simulcast};
    Result<whip::WhipPublisherPtr> started = co_await parts_.whip_start(request);
    if (!started) {
        // Only an AV1 attempt gets a second try: a refusal leads to a fresh H.264 probe and one
        // more whip_start with request.av1 cleared. With H.264 the first error is final.
        if (!av1) co_return fail(started.error());
        engine_log("AV1 recusado pela entrada (" + started.error() + "); usando H.264");
        Result<std::string> again = co_await run_blocking(runtime_, h264_job);
        if (!again) co_return fail(again.error());
        encoder = *again;
        av1 = false;
        request.av1 = false;
        started = co_await parts_.whip_start(request);
        if (!started) co_return fail(started.error());
    }
    whip::WhipPublisherPtr publisher = std::move(*started);

    StreamCommandInput command;
    command.encoder = encoder;
    command.options = options;
    command.video_port = publisher->video_port();
    command.low_port = publisher->low_port();
    command.audio_port = publisher->audio_port();
    command.replay_folder = replay_dir();
    // The folder is emptied so that pieces of an earlier stream do not linger, and a removal error
    // is ignored. If create_directories fails, ring is not set and the stream still starts.
    if (options.replay) {
        std::error_code ec;
        fs::remove_all(command.replay_folder, ec);
        ec.clear();
        fs::create_directories(command.replay_folder, ec);
        command.ring = !ec;
    }

    platform::ChildSpec spec;
    spec.program = engine_ffmpeg_path();
    spec.stdin_mode = options.audio ? platform::ChildStdio::pipe : platform::ChildStdio::null_device;
    spec.stdout_mode = platform::ChildStdio::null_device;
    spec.stderr_mode = platform::ChildStdio::pipe;
    // Holds a failure until a branch below overwrites it, so that a failed capture query and a
    // failed spawn end in the same cleanup.
    Result<platform::ChildProcess> engine = fail("");
    if (Result<CaptureInput> capture = capture_input(options.output_index); !capture) {
        engine = fail(capture.error());
    } else {
        spec.args = build_stream_command(command, *capture);
        engine = platform::spawn_child(spec);
    }
    if (!engine) {
        const std::string text = kEngineStartFailed + engine.error();
        // No session is recorded yet, so nothing else would close the publisher on this path.
        co_await publisher->close();
        co_return fail(text);
    }

    CaptureStopFlag audio_stop;
    if (options.audio) {
        CaptureStopFlag flag = make_stop_flag();
        media::AudioSinkPtr sink = media::ffmpeg_stdin_sink(engine->take_stdin());
        if (parts_.audio_start) {
            // When the capture does not start, audio_stop stays empty, end_session has no flag to
            // raise, and the stream goes on without sound.
            if (parts_.audio_start(platform::current_process_id(), false, flag, std::move(sink))) {
                audio_stop = std::move(flag);
            }
        }
    }

    // Taken out before the engine and the publisher are moved into the session, since the reader
    // needs both and the locals are moved-from afterwards.
    UniqueFd engine_stderr = engine->take_stderr();
    CarriedBytes carried = publisher->video_bytes();
    const std::uint64_t id = next_session_id();
    // Recorded before the reader starts, so that an engine that exits at once is still torn down by it.
    std::optional<StreamSession> replaced = STREAM_SESSION.record(
        StreamSession{id, std::move(*engine), std::move(publisher), std::move(audio_stop)});
    if (replaced) co_await end_session(std::move(*replaced));
    // co_await is not allowed inside a catch handler, so the message is copied out and the
    // teardown follows the block.
    std::optional<std::string> thread_failure;
    try {
        start_reader(encoder, on_event, std::move(engine_stderr), id, std::move(carried));
    } catch (const std::system_error& e) {
        thread_failure = e.what();
    }
    if (thread_failure) {
        if (std::optional<StreamSession> mine = STREAM_SESSION.take_if(id))
            co_await end_session(std::move(*mine));
        co_return fail(kEngineStartFailed + *thread_failure);
    }
    co_return encoder;
}

void StreamEngine::start_reader(std::string encoder, ChannelPtr on_event, UniqueFd engine_stderr,
                                std::uint64_t id, CarriedBytes carried) {
    {
        // Counted before the thread exists, so that wait_for_readers cannot see zero between the
        // launch and the thread's first step.
        std::lock_guard lock(readers_->mutex);
        ++readers_->running;
    }
    AsyncRuntime* runtime = &runtime_;
    // The thread shares ownership of the counter: the destructor may return as soon as it reads
    // zero, while the thread is still releasing the mutex.
    std::shared_ptr<Readers> readers = readers_;
    try {
        std::thread([encoder = std::move(encoder), on_event = std::move(on_event),
                     engine_stderr = std::move(engine_stderr), id, runtime, readers,
                     carried = std::move(carried)]() mutable {
            // The reader thread cannot co_await, so a publisher it has to close is handed to the
            // runtime as a task of its own.
            read_engine_progress(
                std::move(encoder), std::move(on_event), std::move(engine_stderr), id,
                [runtime](whip::WhipPublisherPtr p) { runtime->spawn(close_publisher(std::move(p))); },
                carried);
            std::lock_guard lock(readers->mutex);
            if (--readers->running == 0) readers->idle.notify_all();
        }).detach();
    } catch (...) {
        // Without a thread nobody else would lower the count, and wait_for_readers would block for
        // good.
        std::lock_guard lock(readers_->mutex);
        if (--readers_->running == 0) readers_->idle.notify_all();
        throw;
    }
}

asio::awaitable<Result<std::string>> StreamEngine::native_clip_save(std::uint32_t seconds, std::string name) {
    // Only an early refusal: the gate is not entered, so the stream may still end before the job
    // runs.
    if (!STREAM_SESSION.present()) co_return fail(kNoStreamForReplay);
    Result<fs::path> folder = clips_dir();
    if (!folder) co_return fail(folder.error());
    fs::path* clips = &*folder;
    std::string* wanted = &name;
    auto job = [clips, wanted, seconds] {
        return save_replay_clip(std::move(*clips), std::move(*wanted), seconds);
    };
    co_return co_await run_blocking(runtime_, job);
}

}  // namespace mv::stream
