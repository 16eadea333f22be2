#pragma once
// The streaming engine's long commands, each run as a task of the asynchronous runtime: engine
// installation, the two encoder probes, stream start and stop, clip saving. Arguments come already read by
// the dispatcher (`read_stream_options` reads `options`); results and error texts are the commands' own.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "common/async_runtime.h"
#include "common/channel.h"
#include "common/result.h"
#include "stream/engine_install.h"
#include "stream/progress_reader.h"
#include "stream/start_gate.h"
#include "stream/stream_audio.h"
#include "stream/stream_command.h"
#include "stream/stream_options.h"
#include "stream/stream_session.h"
#include "whip/whip_publisher.h"

namespace mv::stream {

inline constexpr char kWhipOriginRefused[] = "destino da transmissão não permitido";
inline constexpr char kNoStreamForReplay[] = "o replay só funciona durante a transmissão Divod";
inline constexpr char kEngineStartFailed[] = "não foi possível iniciar o motor: ";

// Where monitor `output_index` lies on the X screen (XRandR); the Linux capture's origin and size.
using X11MonitorQuery = std::function<Result<X11Capture>(std::uint32_t output_index)>;

struct StreamEngineConfig {
    std::string service_origin;  // the built-in SERVICE_ORIGIN unless a test gives its own
    DownloadOptions download;
    bool linux_form = true;  // the engine's Linux command lines and encoder candidates
};

// The configuration of the program as built.
StreamEngineConfig built_in_engine_config();

struct StreamEngineParts {
    whip::WhipStart whip_start;
    StreamAudioStart audio_start;  // may be empty: the stream then carries no sound
    X11MonitorQuery monitor_query;
};

class StreamEngine {
  public:
    StreamEngine(AsyncRuntime& runtime, StreamEngineParts parts, StreamEngineConfig config);
    // Ends a stream still recorded and waits for progress readers that are still ending their sessions.
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // `engine_install`: null, or one error text.
    asio::awaitable<Status> engine_install(std::string url, std::string sha256, std::string version);
    // `engine_encoder`: the H.264 encoder's name, or the probe's error text.
    asio::awaitable<Result<std::string>> engine_encoder();
    // `engine_av1`: the AV1 encoder's name, or none (also when its job fails); never an error.
    asio::awaitable<std::optional<std::string>> engine_av1();
    // `native_stream_start`: the name of the video encoder in use, or one error text.
    asio::awaitable<Result<std::string>> native_stream_start(StreamOptions options, ChannelPtr on_event);
    // `native_stream_stop`: always answers null. Waits for a start that is under way, then stops.
    asio::awaitable<void> native_stream_stop();
    // `native_clip_save`: the clip's full path, or one error text.
    asio::awaitable<Result<std::string>> native_clip_save(std::uint32_t seconds, std::string name);

    // Ends the recorded stream, if any: capture flag raised, engine terminated and waited for, publisher
    // closed.
    asio::awaitable<void> stop_stream();

    // For tests and shutdown: waits until no progress reader is running.
    void wait_for_readers();

  private:
    asio::awaitable<Result<std::string>> start_locked(StreamOptions options, ChannelPtr on_event);
    asio::awaitable<void> end_session(StreamSession session);
    Result<CaptureInput> capture_input(std::uint32_t output_index);
    void start_reader(std::string encoder, ChannelPtr on_event, UniqueFd engine_stderr, std::uint64_t id,
                      CarriedBytes carried);

    AsyncRuntime& runtime_;
    StreamEngineParts parts_;
    StreamEngineConfig config_;
    StartGate start_gate_;

    struct Readers {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
    };
    std::shared_ptr<Readers> readers_ = std::make_shared<Readers>();
};

}  // namespace mv::stream
