#pragma once
// What the program does between "quit" and its exit, in this order: the page's capture of an application's
// sound ends, the stream stops (its WHIP resource deleted once), the program waits for the capture threads
// and the progress readers to end, and the runtime's threads are joined. Nothing of the program runs on
// another thread afterwards, so the process can exit.
#include "common/async_runtime.h"
#include "stream/stream_engine.h"

namespace mv::shell {

struct QuitParts {
    AsyncRuntime& runtime;
    stream::StreamEngine& engine;
};

void run_quit_sequence(QuitParts parts);

}  // namespace mv::shell
