/*
 * Writes each event's JSON text by hand, which fixes the key order and the number format, then
 * parses that text into the value the channel takes.
 */
#include "stream/stream_event.h"

#include <nlohmann/json.hpp>

#include "stream/json_number_text.h"

namespace mv::stream {
namespace {

// The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
std::string json_string(const std::string& s) {
    return nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string stream_event_text(const StreamEvent& event) {
    if (const auto* s = std::get_if<StatsEvent>(&event)) {
        return "{\"kind\":\"stats\",\"fps\":" + shortest_double_text(s->fps) +
               ",\"kbps\":" + shortest_double_text(s->kbps) + ",\"dropped\":" + std::to_string(s->dropped) +
               ",\"duplicated\":" + std::to_string(s->duplicated) +
               ",\"speed\":" + shortest_double_text(s->speed) + ",\"encoder\":" + json_string(s->encoder) +
               "}";
    }
    const auto& e = std::get<EndedEvent>(event);
    // An absent error is sent as null rather than left out, so both keys are present in each ended
    // message.
    return "{\"kind\":\"ended\",\"error\":" + (e.error ? json_string(*e.error) : std::string("null")) + "}";
}

Status send_stream_event(Channel& channel, const StreamEvent& event) {
    // The channel takes a parsed value; the text above is what it carries.
    if (!channel.send_json(nlohmann::ordered_json::parse(stream_event_text(event)))) {
        return fail("the event channel is closed");
    }
    return {};
}

}  // namespace mv::stream
