#pragma once
// The stream's sound: a capture of everything the computer plays except this program's own process tree,
// fed into the engine's standard input by the media subsystem's `ffmpeg_stdin_sink`. The stream starts
// the capture through `StreamAudioStart`, which the composition root wires to `start_loopback_capture`.
#include <cstdint>
#include <functional>

#include "common/result.h"
#include "media/audio_sink.h"

namespace mv::stream {

using CaptureStopFlag = media::StopFlag;
using media::make_stop_flag;

// Starts the capture of the process tree of `pid` (include) or of everything but it (!include), feeding
// `sink` until `stop` is raised or the sink refuses a chunk; answers once the device is open or has
// failed. The capture owns the sink from the call on, also when it fails.
using StreamAudioStart =
    std::function<Status(std::uint32_t pid, bool include, CaptureStopFlag stop, media::AudioSinkPtr sink)>;

}  // namespace mv::stream
