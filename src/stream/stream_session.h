#pragma once
// The running native stream and the one process-wide slot that holds it.
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/child_process.h"
#include "stream/stream_audio.h"
#include "whip/whip_publisher.h"

namespace mv::stream {

struct StreamSession {
    // Tells this stream apart from a later one, so that the progress reader ends only its own session.
    std::uint64_t id = 0;
    platform::ChildProcess engine_process;
    whip::WhipPublisherPtr publisher;
    CaptureStopFlag audio_stop;  // empty when the stream has no sound capture
};

class StreamSessionSlot {
  public:
    // Puts `session` in; answers what the slot held before (normally nothing), for the caller to end.
    std::optional<StreamSession> record(StreamSession session);
    std::optional<StreamSession> take();
    // Takes the session out only when it is the one with `id`.
    std::optional<StreamSession> take_if(std::uint64_t id);
    bool present();
    bool holds(std::uint64_t id);

  private:
    std::mutex mutex_;
    std::optional<StreamSession> session_;
};

// At most one recorded stream per process.
extern StreamSessionSlot STREAM_SESSION;

std::uint64_t next_session_id();

}  // namespace mv::stream
