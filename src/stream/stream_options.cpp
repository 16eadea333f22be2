/*
 * Reads the stream options from JSON in one of two shapes, an object with named keys or an array
 * with fields by position. Both shapes go through read_option_field, which picks the reader and
 * the target by the index into kOptionKeys, so the two accept the same values. The small readers
 * check the JSON type before converting, and the first failure ends the reading with its text.
 * read_region follows the same pattern for the nested rectangle.
 */
#include "stream/stream_options.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace mv::stream {
namespace {

using json = nlohmann::ordered_json;

Error invalid_type(const json& v, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(v) + ", expected " + std::string(expected));
}

Error invalid_length(std::size_t n, std::string_view expected) {
    return fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

Error missing(std::string_view key) {
    return fail("missing field `" + std::string(key) + "`");
}

Result<std::string> read_text(const json& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
}

Result<bool> read_bool(const json& v) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
}

// Integers only: a number written with a fraction or an exponent is a floating-point value even when whole.
template <class Int>
Result<Int> read_int(const json& v, std::string_view expected) {
    using L = std::numeric_limits<Int>;
    // Must be tested first: is_number_integer is also true for unsigned values, and one above the
    // int64 range would change when read as signed. For u32, 4294967296 exceeds the maximum of
    // 4294967295 and gives "invalid value: integer, expected u32".
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(L::max())) {
            return fail("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
        }
        return static_cast<Int>(u);
    }
    // Reached by negative numbers: -1 read as u32 is below the minimum of 0 and is refused, while
    // as i32 it passes.
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(L::min()) || i > static_cast<std::int64_t>(L::max())) {
            return fail("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
        }
        return static_cast<Int>(i);
    }
    // Floating-point numbers end here too, so 60.0 is refused with "invalid type: floating point,
    // expected u32".
    return invalid_type(v, expected);
}

Result<std::uint32_t> read_u32(const json& v) {
    return read_int<std::uint32_t>(v, "u32");
}
Result<std::int32_t> read_i32(const json& v) {
    return read_int<std::int32_t>(v, "i32");
}

// Null means no codec, the same as leaving the key out. The name is not checked against a list
// here.
Result<std::optional<std::string>> read_codec(const json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    Result<std::string> t = read_text(v);
    if (!t) return fail(t.error());
    return std::optional<std::string>(std::move(*t));
}

Result<std::optional<Region>> read_optional_region(const json& v) {
    if (v.is_null()) return std::optional<Region>{};
    Result<Region> r = read_region(v);
    if (!r) return fail(r.error());
    return std::optional<Region>(*r);
}

// The order matters three times: it is the position in the array form, it is the case number in
// read_option_field, and the first kRequiredOptions entries are the ones that must be present.
// Adding or moving a key means changing the switch with it.
constexpr std::array<std::string_view, 12> kOptionKeys = {
    "whipUrl", "streamKey", "outputIndex", "fps",   "kbps",      "downscale",
    "audio",   "cursor",    "replay",      "codec", "simulcast", "region",
};
constexpr std::size_t kRequiredOptions = 8;

// Reads field `index` of the table into `out`.
Status read_option_field(std::size_t index, const json& v, StreamOptions& out) {
    // Writes the field only on success, so a failed read leaves it as it was.
    auto assign = [](auto result, auto& field) -> Status {
        if (!result) return fail(result.error());
        field = std::move(*result);
        return {};
    };
    switch (index) {
        case 0:
            return assign(read_text(v), out.whip_url);
        case 1:
            return assign(read_text(v), out.stream_key);
        case 2:
            return assign(read_u32(v), out.output_index);
        case 3:
            return assign(read_u32(v), out.fps);
        case 4:
            return assign(read_u32(v), out.kbps);
        case 5:
            return assign(read_bool(v), out.downscale);
        case 6:
            return assign(read_bool(v), out.audio);
        case 7:
            return assign(read_bool(v), out.cursor);
        case 8:
            return assign(read_bool(v), out.replay);
        case 9:
            return assign(read_codec(v), out.codec);
        case 10:
            // Optional by absence only: null is not a boolean and is refused, unlike for codec and
            // region.
            return assign(read_bool(v), out.simulcast);
        // Index 11, the region; the callers keep the index below the size of kOptionKeys.
        default:
            return assign(read_optional_region(v), out.region);
    }
}

}  // namespace

std::string describe_json_value(const json& v) {
    // Only the kind of value: the options carry the stream key, which must never come back in an error
    // text or reach a log.
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::number_unsigned:
        case json::value_t::number_integer:
            return "integer";
        case json::value_t::number_float:
            return "floating point";
        case json::value_t::string:
            return "string";
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Result<StreamOptions> read_stream_options(const json& value) {
    StreamOptions out;
    if (value.is_object()) {
        // Value errors come out during the loop, before absent keys are looked for: an object with
        // a bad fps and no whipUrl reports the bad value. An empty object reports whipUrl, the
        // first in the table.
        std::array<bool, kOptionKeys.size()> seen{};
        for (const auto& [key, v] : value.items()) {
            for (std::size_t i = 0; i < kOptionKeys.size(); ++i) {
                if (key != kOptionKeys[i]) continue;
                Status s = read_option_field(i, v, out);
                if (!s) return fail(s.error());
                seen[i] = true;
                break;
            }
        }
        for (std::size_t i = 0; i < kRequiredOptions; ++i) {
            if (!seen[i]) return missing(kOptionKeys[i]);
        }
        return out;
    }
    if (value.is_array()) {
        // The length is settled before any field is read: 7 elements give "invalid length 7", 13
        // are too many, and with 9 the last three fields keep their defaults.
        if (value.size() < kRequiredOptions)
            return invalid_length(value.size(), "struct StreamOptions with 12 elements");
        if (value.size() > kOptionKeys.size()) return invalid_length(value.size(), "fewer elements in array");
        for (std::size_t i = 0; i < value.size(); ++i) {
            Status s = read_option_field(i, value[i], out);
            if (!s) return fail(s.error());
        }
        return out;
    }
    return invalid_type(value, "struct StreamOptions");
}

Result<Region> read_region(const json& value) {
    static constexpr std::array<std::string_view, 4> keys = {"x", "y", "width", "height"};
    Region out;
    // In the order of keys, so one index serves both the name and the target.
    std::int32_t* fields[4] = {&out.x, &out.y, &out.width, &out.height};
    if (value.is_object()) {
        std::array<bool, 4> seen{};
        for (const auto& [key, v] : value.items()) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (key != keys[i]) continue;
                Result<std::int32_t> r = read_i32(v);
                if (!r) return fail(r.error());
                *fields[i] = *r;
                seen[i] = true;
                break;
            }
        }
        // Unlike the options, a region has no optional part: all four must be given.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!seen[i]) return missing(keys[i]);
        }
        return out;
    }
    if (value.is_array()) {
        if (value.size() < keys.size()) return invalid_length(value.size(), "struct Region with 4 elements");
        if (value.size() > keys.size()) return invalid_length(value.size(), "fewer elements in array");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            Result<std::int32_t> r = read_i32(value[i]);
            if (!r) return fail(r.error());
            *fields[i] = *r;
        }
        return out;
    }
    return invalid_type(value, "struct Region");
}

}  // namespace mv::stream
