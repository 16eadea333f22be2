#pragma once
// The stream's sound: a capture of everything the computer plays except this program's own process tree,
// fed into the engine's standard input. The capture itself lives in the media subsystem; the stream only
// needs a way to start it, given here as `StreamAudioStart`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mv::stream {

// Shared, raised at most once, never lowered; raising it ends the capture at its next check.
using CaptureStopFlag = std::shared_ptr<std::atomic<bool>>;
CaptureStopFlag make_stop_flag();

// Writes each 10 ms chunk (3840 bytes of 48 kHz stereo float samples) whole to the engine's standard input.
// Destroying it closes the pipe, which tells the engine that its sound input has ended.
class FfmpegStdinSink {
  public:
    explicit FfmpegStdinSink(UniqueFd pipe) : pipe_(std::move(pipe)) {}
    // Answers true when the whole chunk was written; a failed write (the engine is gone) answers false.
    bool operator()(std::vector<std::uint8_t> chunk);
    // Writes the chunk, then closes the pipe.
    bool final_call(std::vector<std::uint8_t> chunk);

  private:
    UniqueFd pipe_;
};

// Starts the capture of the process tree of `pid` (include) or of everything but it (!include), feeding
// `sink` until `stop` is raised or the sink refuses a chunk; answers once the device is open or has
// failed. The capture owns the sink from the call on, also when it fails.
using StreamAudioStart =
    std::function<Status(std::uint32_t pid, bool include, CaptureStopFlag stop, FfmpegStdinSink sink)>;

}  // namespace mv::stream
