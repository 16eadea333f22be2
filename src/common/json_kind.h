#pragma once
// Why a JSON value is not of the kind a reader expects, in the words the shell's argument errors and the
// window record's reader both use.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

// "invalid type: {kind}, expected {expected}" for a value of the wrong JSON kind, where kind is "null",
// "boolean", "integer", "floating point", "string", "sequence" or "map".
std::string invalid_type_reason(const nlohmann::ordered_json& value, std::string_view expected);

// The JSON reader's description of why `value` is not a `T`; empty when it is one.
// Supported: std::string, bool, std::uint8_t, std::uint32_t, std::uint64_t, std::int32_t, double.
template <class T>
std::optional<std::string> json_mismatch(const nlohmann::ordered_json& value);

}  // namespace mv
