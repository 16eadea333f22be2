#pragma once
// Turns the engine's standard-error lines into stats: its -progress blocks (key=value lines closed by a
// "progress" line) and its own log lines, the last of which is the stream's error when it ends by itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stream/stream_event.h"

namespace mv::stream {

std::optional<double> parse_progress_double(std::string_view text);
// An optional '+' and at least one digit, nothing else, within 64 bits.
std::optional<std::uint64_t> parse_progress_u64(std::string_view text);

class ProgressParser {
  public:
    explicit ProgressParser(std::string encoder) : encoder_(std::move(encoder)) {}

    // One line without its line end. Answers the stats to send when the line closes a block.
    std::optional<StatsEvent> on_line(std::string_view line);

    const std::optional<std::string>& last_error() const { return last_error_; }
    // Whether the engine has given a bit rate of its own yet (a tee output never does).
    bool bitrate_given() const { return bitrate_given_; }

  private:
    std::string encoder_;
    double fps_ = 0.0;
    double kbps_ = 0.0;
    double speed_ = 0.0;
    std::uint64_t duplicated_ = 0;
    std::uint64_t dropped_ = 0;
    bool bitrate_given_ = false;
    std::optional<std::string> last_error_;
};

}  // namespace mv::stream
