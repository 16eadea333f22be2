/*
 * Checks whether a JSON value fits a wanted C++ type and, if not, words the reason. Each
 * json_mismatch specialization returns an empty optional for a fit. The integer ones go through
 * integer_mismatch, which tells a value of the wrong kind ("invalid type") from an integer out of
 * range ("invalid value"). Nothing is converted for the caller, who gets only the reason.
 */
#include "common/json_kind.h"

#include <cstdint>
#include <limits>

namespace mv {

namespace {

std::string_view kind_of(const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::null:
            return "null";
        case nlohmann::ordered_json::value_t::boolean:
            return "boolean";
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
            return "integer";
        case nlohmann::ordered_json::value_t::number_float:
            return "floating point";
        case nlohmann::ordered_json::value_t::string:
            return "string";
        case nlohmann::ordered_json::value_t::array:
            return "sequence";
        case nlohmann::ordered_json::value_t::object:
            return "map";
        // Binary and discarded values, which the library also has as types, end up here.
        default:
            return "value";
    }
}

template <class T>
std::optional<std::string> integer_mismatch(const nlohmann::ordered_json& v, std::string_view expected) {
    // Unsigned comes first because is_number_integer is also true for unsigned values, and reading
    // a large one as int64 would turn it negative. For u8, 255 fits and 300 gives "invalid value:
    // integer, expected u8".
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return {};
        return "invalid value: integer, expected " + std::string(expected);
    }
    if (v.is_number_integer()) {
        const std::int64_t n = v.get<std::int64_t>();
        // A negative n that passed the minimum is accepted before the unsigned comparison: cast to
        // uint64, -1 would become the largest value and fail the maximum. For an unsigned T the
        // minimum is 0, so a negative n stops at the first test.
        if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            (n < 0 ||
             static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return {};
        }
        return "invalid value: integer, expected " + std::string(expected);
    }
    // A floating-point number gets here even when it is whole: 1.0 is refused for u32 as "floating
    // point".
    return invalid_type_reason(v, expected);
}

}  // namespace

std::string invalid_type_reason(const nlohmann::ordered_json& value, std::string_view expected) {
    return "invalid type: " + std::string(kind_of(value)) + ", expected " + std::string(expected);
}

template <>
std::optional<std::string> json_mismatch<std::string>(const nlohmann::ordered_json& v) {
    if (v.is_string()) return {};
    return invalid_type_reason(v, "a string");
}

template <>
std::optional<std::string> json_mismatch<bool>(const nlohmann::ordered_json& v) {
    if (v.is_boolean()) return {};
    return invalid_type_reason(v, "a boolean");
}

template <>
std::optional<std::string> json_mismatch<std::uint8_t>(const nlohmann::ordered_json& v) {
    return integer_mismatch<std::uint8_t>(v, "u8");
}

template <>
std::optional<std::string> json_mismatch<std::uint32_t>(const nlohmann::ordered_json& v) {
    return integer_mismatch<std::uint32_t>(v, "u32");
}

template <>
std::optional<std::string> json_mismatch<std::uint64_t>(const nlohmann::ordered_json& v) {
    return integer_mismatch<std::uint64_t>(v, "u64");
}

template <>
std::optional<std::string> json_mismatch<std::int32_t>(const nlohmann::ordered_json& v) {
    return integer_mismatch<std::int32_t>(v, "i32");
}

template <>
std::optional<std::string> json_mismatch<double>(const nlohmann::ordered_json& v) {
    // Integers count too, so 3 is accepted as well as 3.5.
    if (v.is_number()) return {};
    return invalid_type_reason(v, "f64");
}

template <>
std::optional<std::string> json_mismatch<nlohmann::ordered_json>(const nlohmann::ordered_json&) {
    // The wanted type is JSON itself, so whatever the value is, null included, it fits.
    return {};
}

}  // namespace mv
