#pragma once
// What the web client asks for when it starts a native stream, read from the `options` argument.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mv::stream {

// A capture rectangle inside the chosen monitor; no limits applied when read.
struct Region {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Region&) const = default;
};

struct StreamOptions {
    std::string whip_url;
    std::string stream_key;
    std::uint32_t output_index = 0;
    std::uint32_t fps = 0;
    std::uint32_t kbps = 0;
    bool downscale = false;
    bool audio = false;
    bool cursor = false;
    bool replay = false;
    std::optional<std::string> codec;
    bool simulcast = false;
    std::optional<Region> region;
    bool operator==(const StreamOptions&) const = default;
};

// Reads `StreamOptions` from an object (keys by name, unknown keys passed over) or an array (fields in
// order, 8 to 12 of them). The error is the reader's message, which the dispatcher puts into its argument
// error, for example "missing field `whipUrl`".
Result<StreamOptions> read_stream_options(const nlohmann::ordered_json& value);
Result<Region> read_region(const nlohmann::ordered_json& value);

// How the reader names a value it met in its invalid-type and invalid-value messages: its kind only
// ("string", "floating point", "integer", "map"...), never the value itself.
std::string describe_json_value(const nlohmann::ordered_json& value);

}  // namespace mv::stream
