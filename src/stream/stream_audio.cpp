/*
 * Feeds audio chunks into the engine's standard input through a pipe, whose closing marks the end
 * of the sound.
 */
#include "stream/stream_audio.h"

#include <unistd.h>

#include <cerrno>

namespace mv::stream {

CaptureStopFlag make_stop_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

bool FfmpegStdinSink::operator()(std::vector<std::uint8_t> chunk) {
    if (!pipe_.valid()) return false;
    std::size_t done = 0;
    while (done < chunk.size()) {
        // A pipe may take only part of a chunk, so the loop continues from the first unwritten
        // byte.
        const ssize_t n = ::write(pipe_.get(), chunk.data() + done, chunk.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FfmpegStdinSink::final_call(std::vector<std::uint8_t> chunk) {
    const bool ok = (*this)(std::move(chunk));
    pipe_.reset();
    return ok;
}

}  // namespace mv::stream
