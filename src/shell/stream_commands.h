#pragma once
#include "shell/dispatcher.h"
#include "stream/stream_engine.h"

namespace mv::shell {

// `engine_install`, `engine_encoder`, `engine_av1`, `native_clip_save`, `native_stream_start` and
// `native_stream_stop`, run as tasks by `engine`, which outlives the dispatcher.
void register_stream_commands(Dispatcher& dispatcher, stream::StreamEngine& engine);

}  // namespace mv::shell
