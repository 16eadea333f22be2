#pragma once
// The stream's own thread: reads the engine's standard error until it ends, sends "stats" for each
// progress block and exactly one "ended", then tears down its session when it is still recorded.
#include <cstdint>
#include <functional>
#include <string>

#include "common/channel.h"
#include "common/unique_fd.h"
#include "whip/whip_publisher.h"

namespace mv::stream {

// Starts a publisher close that nobody waits for.
using PublisherCloser = std::function<void(whip::WhipPublisherPtr)>;

// Reads how many bytes of video the stream has carried; stands in for the engine's bit rate until it gives
// one.
using CarriedBytes = std::function<std::uint64_t()>;

void read_engine_progress(std::string encoder, ChannelPtr on_event, UniqueFd engine_stderr,
                          std::uint64_t session_id, const PublisherCloser& spawn_publisher_close,
                          const CarriedBytes& carried_bytes = nullptr);

// Splits a byte stream into lines: a line ends at a line feed (removed, with one carriage return before
// it); the rest at the end of the output is a last line. Used by the reader and by its tests.
class LineSplitter {
  public:
    // Appends bytes; calls `on_line` for each complete line. Answers false when `on_line` does.
    bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_line);
    // The unterminated rest, as a last line, when there is one.
    bool finish(const std::function<bool(std::string_view)>& on_line);

  private:
    std::string pending_;
};

}  // namespace mv::stream
