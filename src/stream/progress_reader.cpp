/*
 * Runs one stream's reading loop to its end: bytes from the engine go through LineSplitter to
 * ProgressParser, and finished blocks go out as events. The loop stops at the end of the output,
 * at a read error or at a line that is not valid UTF-8. Then come the pipe's close, the single
 * ended event and the teardown, in that order. The session is taken out of STREAM_SESSION by id,
 * so one recorded under another id is left alone.
 */
#include "stream/progress_reader.h"

#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"
#include "stream/carried_rate.h"
#include "stream/progress_parser.h"
#include "stream/stream_event.h"
#include "stream/stream_session.h"

namespace mv::stream {
namespace {

bool valid_utf8(std::string_view s) {
    return utf8_lossy(s) == s;
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

// Unfinished text waits in pending_ for the next call: "ab\ncd" reports "ab" and keeps "cd". The
// view given to on_line points into pending_, so it is valid only during that call.
bool LineSplitter::feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_line) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = pending_.find('\n', start);
        if (nl == std::string::npos) break;
        const bool go_on =
            on_line(without_line_end(std::string_view(pending_).substr(start, nl + 1 - start)));
        start = nl + 1;
        if (!go_on) {
            pending_.erase(0, start);
            return false;
        }
    }
    pending_.erase(0, start);
    return true;
}

bool LineSplitter::finish(const std::function<bool(std::string_view)>& on_line) {
    if (pending_.empty()) return true;
    std::string last = std::move(pending_);
    pending_.clear();
    return on_line(without_line_end(last));
}

void read_engine_progress(std::string encoder, ChannelPtr on_event, UniqueFd engine_stderr,
                          std::uint64_t session_id, const PublisherCloser& spawn_publisher_close,
                          const CarriedBytes& carried_bytes) {
    ProgressParser parser(encoder);
    LineSplitter splitter;
    CarriedRate carried;
    auto on_line = [&](std::string_view line) {
        if (!valid_utf8(line)) return false;
        if (auto stats = parser.on_line(line)) {
            if (carried_bytes && !parser.bitrate_given()) {
                if (auto kbps = carried.sample(carried_bytes(), CarriedRate::Clock::now()))
                    stats->kbps = *kbps;
            }
            (void)send_stream_event(*on_event, *stats);
        }
        return true;
    };
    {
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(engine_stderr.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Only a true end of output hands over an unterminated last line; a read error
                // drops it.
                if (n == 0) splitter.finish(on_line);
                break;
            }
            if (!splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), on_line)) break;
        }
    }
    engine_stderr.reset();

    // Looked up before the event goes out: if the session is no longer recorded by then, the ended
    // event carries no error text.
    const bool present = STREAM_SESSION.holds(session_id);
    (void)send_stream_event(*on_event, EndedEvent{present ? parser.last_error() : std::nullopt});
    std::optional<StreamSession> session = STREAM_SESSION.take_if(session_id);
    if (session) {
        if (session->audio_stop) {
            // Raising the flag is what stops the capture; dropping the pointer alone would not
            // tell it anything.
            session->audio_stop->store(true);
            session->audio_stop.reset();
        }
        if (session->publisher) spawn_publisher_close(std::move(session->publisher));
        // Dropping the engine process reaps it (it has normally exited already, which ended its output).
        session.reset();
    }
}

}  // namespace mv::stream
