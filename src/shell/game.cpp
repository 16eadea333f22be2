/*
 * Recognises known games by process name and finds the monitor a game's window is on.
 * `lookup_game` is the shared step: it lowercases the name, maps a native Linux name to its table
 * row and returns the display name. `running_game` needs only the process table, while
 * `game_monitor` goes on to match windows to game processes by pid and places the largest one with
 * `nearest_output`.
 */
#include "shell/game.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "common/utf8.h"
#include "shell/displays.h"
#include "shell/game_table.h"

namespace mv::shell {

std::string unicode_lower(std::string_view text) {
    const std::string valid = utf8_lossy(text);
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
    // The root locale keeps the result the same on every system; under Turkish rules `I` would
    // become a dotless i and miss its row.
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::optional<std::string_view> lookup_game(std::string_view process_name) {
    const std::string lower = unicode_lower(process_name);
    // A native Linux build is named without ".exe" and sometimes differently; it stands for its row.
    std::string_view exe = lower;
    // Compares with `lower` and not with `exe`, so one replacement never leads to another.
    for (const auto& native : NATIVE_GAME_NAMES) {
        if (native.linux_exe == lower) exe = native.exe;
    }
    for (const auto& row : GAME_TABLE) {
        if (row.exe == exe) return row.name;
    }
    return std::nullopt;
}

std::optional<std::string> running_game(platform::ProcessTable& table) {
    for (const auto& p : table.snapshot()) {
        // The first match in snapshot order wins, with or without a window, so this may name
        // another game than `game_monitor` does.
        if (const auto name = lookup_game(p.name)) return std::string(*name);
    }
    return std::nullopt;
}

std::optional<GameOnMonitor> find_game_monitor(std::span<const platform::ProcessEntry> snapshot,
                                               std::span<const platform::WindowFacts> windows,
                                               std::span<const platform::DisplayOutput> outputs) {
    std::vector<std::pair<std::uint32_t, std::string_view>> games;
    for (const auto& p : snapshot) {
        if (const auto name = lookup_game(p.name)) games.emplace_back(p.pid, *name);
    }
    if (games.empty()) return std::nullopt;

    const platform::WindowFacts* best = nullptr;
    std::string_view best_game;
    std::int64_t best_area = 0;
    for (const auto& w : windows) {
        if (!w.visible || w.minimised || !w.pid) continue;
        const auto game =
            std::find_if(games.begin(), games.end(), [&](const auto& g) { return g.first == *w.pid; });
        if (game == games.end() || !w.frame) continue;
        // Each side fits 32 bits, so their product fits 64.
        const auto side = [](std::int32_t lo, std::int32_t hi) {
            // A span can reach 4294967295, beyond 32 bits, and is cut to 2147483647 here.
            return std::clamp<std::int64_t>(std::int64_t{hi} - lo, INT32_MIN, INT32_MAX);
        };
        const std::int64_t area = side(w.frame->left, w.frame->right) * side(w.frame->top, w.frame->bottom);
        // Exactly 10000, such as 100 × 100, is still too small; 101 × 100 passes.
        if (area <= 10000) continue;
        if (best == nullptr || area > best_area) {
            best = &w;
            best_area = area;
            best_game = game->second;
        }
    }
    if (best == nullptr) return std::nullopt;
    // Unlike in `select_windows`, a window lying off every output still counts, for the nearest
    // one.
    const auto output = nearest_output(*best->frame, outputs);
    if (!output) return std::nullopt;
    return GameOnMonitor{output->index, std::string(best_game)};
}

std::optional<GameOnMonitor> game_monitor(platform::ProcessTable& table, platform::DesktopWindows& desktop) {
    const auto snapshot = table.snapshot();
    bool any = false;
    for (const auto& p : snapshot)
        any = any || lookup_game(p.name).has_value();
    if (!any) return std::nullopt;  // no window enumeration without a known game
    // Passes on the snapshot already tested, so the search sees the same processes as the check.
    return find_game_monitor(snapshot, desktop.top_level_windows(), desktop.outputs());
}

nlohmann::ordered_json to_json(const std::optional<GameOnMonitor>& found) {
    if (!found) return nullptr;
    return {{"index", found->index}, {"game", found->game}};
}

}  // namespace mv::shell
