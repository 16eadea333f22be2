#pragma once
// `running_game` and `game_monitor`: the known game that runs, and the monitor of its largest window.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/displays.h"
#include "platform/process_table.h"

namespace mv::shell {

// `text` (invalid UTF-8 replaced) in lower case by the full Unicode rules, independent of any locale.
std::string unicode_lower(std::string_view text);

// The display name of the game whose executable name equals the lower-cased `process_name` (or whose native
// Linux build is named so), or nothing.
std::optional<std::string_view> lookup_game(std::string_view process_name);

// The display name of the first known game in the snapshot's order.
std::optional<std::string> running_game(platform::ProcessTable& table);

struct GameOnMonitor {
    std::uint32_t index = 0;
    std::string game;
    bool operator==(const GameOnMonitor&) const = default;
};

// The known game with the largest visible window (more than 10000 pixels; the first of equal ones wins)
// and the monitor that window is on.
std::optional<GameOnMonitor> find_game_monitor(std::span<const platform::ProcessEntry> snapshot,
                                               std::span<const platform::WindowFacts> windows,
                                               std::span<const platform::DisplayOutput> outputs);
std::optional<GameOnMonitor> game_monitor(platform::ProcessTable& table, platform::DesktopWindows& desktop);

nlohmann::ordered_json to_json(const std::optional<GameOnMonitor>& found);

}  // namespace mv::shell
