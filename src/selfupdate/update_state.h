#pragma once
// The record of the versions that have run here, kept in "state.json".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv::selfupdate {

struct State {
    std::optional<std::string> knownGood;
    std::optional<std::string> lastVersion;
    std::uint32_t failedStarts = 0;

    bool operator==(const State&) const = default;
};

// Strict reading: an object or a three-element array; anything else (a missing "failedStarts", a key given
// twice, a wrong type, a number out of range or with a fraction, text after the value) is the default State.
State parse_update_state(std::string_view text);

// The exact text written: five lines, two-space indent, no line feed at the end.
std::string format_update_state(const State& state);

// Reads "state.json"; never fails, logs nothing.
State load_update_state();

// Replaces "state.json" through a temporary file; every failure is ignored.
void save_update_state(const State& state);

}  // namespace mv::selfupdate
