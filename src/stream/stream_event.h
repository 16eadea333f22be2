#pragma once
// What the engine tells the web client while a stream runs, one JSON message per event on `onEvent`.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/channel.h"
#include "common/result.h"

namespace mv::stream {

struct StatsEvent {
    double fps = 0.0;
    double kbps = 0.0;
    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    double speed = 0.0;
    std::string encoder;
};

struct EndedEvent {
    std::optional<std::string> error;
};

using StreamEvent = std::variant<StatsEvent, EndedEvent>;

// The event's JSON text: `kind` first, then the variant's keys in their fixed order, no white space.
std::string stream_event_text(const StreamEvent& event);

// Hands the event to the channel as one JSON message; fails with the channel's refusal.
Status send_stream_event(Channel& channel, const StreamEvent& event);

}  // namespace mv::stream
