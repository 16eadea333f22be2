#pragma once
// The stream's sound sink: writes each chunk into the engine's standard input. Releasing the sink closes
// the pipe, which tells the engine that the sound has ended.
#include "common/unique_fd.h"
#include "media/audio_sink.h"

namespace mv::media {

// A write that fails (the engine has gone and the pipe is broken) answers false; it never raises SIGPIPE.
AudioSinkPtr ffmpeg_stdin_sink(UniqueFd write_end);

}  // namespace mv::media
