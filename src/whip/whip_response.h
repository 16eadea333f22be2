#pragma once
// Reading the media server's reply to the WHIP offer: the response heads and body as the HTTP client wrote
// them (interim heads included), the final status, the Location header and the resource URL it names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::whip {

struct WhipAnswer {
    std::string answer;                       // the SDP answer, LF line ends, untrimmed
    std::optional<std::string> resource_url;  // absent when the server named no resource
};

// The whole output (heads, then body) of the POST; `whip_url` resolves a relative Location.
Result<WhipAnswer> parse_whip_response(std::string_view output, std::string_view whip_url);

// The status of a head: the second word of its first line, or 0 when that is not a 16-bit number.
std::uint16_t head_status(std::string_view head);

// The trimmed value of the first "Location" header of `head`, or nothing.
std::optional<std::string> find_location_header(std::string_view head);

// The resource URL for a Location value. A value that begins with "/" replaces the WHIP URL's path from
// its first "/w" on (the whole URL is kept when the path has none); any other value stands as it is.
std::optional<std::string> resolve_location(const std::optional<std::string>& location,
                                            std::string_view whip_url);

}  // namespace mv::whip
