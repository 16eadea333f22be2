/*
 * Turns raw facts about outputs, windows and processes into the monitor and window lists that are
 * sent as JSON. `native_windows` gathers the facts and hands them to `select_windows`, which
 * places each window through `nearest_output`, clips it to that output and reports its position
 * relative to it. The selection works on the data it is given and asks the platform for nothing.
 * Edges are widened to 64 bits before they are subtracted, since the difference of two 32-bit
 * values may not fit 32 bits.
 */
#include "shell/displays.h"

#include <algorithm>

#include "common/text.h"
#include "common/utf8.h"

namespace mv::shell {

namespace {

// `what` must not be empty, or the search would find the same place forever.
void remove_all(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

std::int64_t area_of_overlap(const platform::ScreenRect& a, const platform::ScreenRect& b) {
    const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    // Both sides are tested before multiplying, as two negative ones would give a positive area
    // for rectangles that don't meet.
    return w > 0 && h > 0 ? w * h : 0;
}

// Zero when the ranges overlap or just touch; 0..1920 and 2000..3000 are 80 apart.
std::int64_t gap(std::int32_t lo1, std::int32_t hi1, std::int32_t lo2, std::int32_t hi2) {
    if (hi1 < lo2) return std::int64_t{lo2} - hi1;
    if (hi2 < lo1) return std::int64_t{lo1} - hi2;
    return 0;
}

}  // namespace

MonitorInfo monitor_info(const platform::DisplayOutput& output) {
    std::string device = output.device_name;
    remove_all(device, "\\\\.\\");
    // The index is widened before adding 1, so the highest one doesn't wrap to 0. Index 0 with
    // device `\\.\DISPLAY1` is named `Tela 1 (DISPLAY1)`. The output whose top left corner is the
    // desktop's origin counts as primary.
    return {output.index, "Tela " + std::to_string(std::uint64_t{output.index} + 1) + " (" + device + ")",
            static_cast<std::int32_t>(std::int64_t{output.desktop.right} - output.desktop.left),
            static_cast<std::int32_t>(std::int64_t{output.desktop.bottom} - output.desktop.top),
            output.desktop.left == 0 && output.desktop.top == 0};
}

std::optional<platform::DisplayOutput> nearest_output(const platform::ScreenRect& rect,
                                                      std::span<const platform::DisplayOutput> outputs) {
    const platform::DisplayOutput* best = nullptr;
    std::int64_t best_overlap = 0;
    for (const auto& o : outputs) {
        const std::int64_t overlap = area_of_overlap(rect, o.desktop);
        // Strictly greater keeps the first of equals, and a rectangle that overlaps nothing leaves
        // `best` null for the distance pass below.
        if (overlap > best_overlap) {
            best = &o;
            best_overlap = overlap;
        }
    }
    if (best == nullptr) {
        std::int64_t best_distance = 0;
        for (const auto& o : outputs) {
            const std::int64_t dx = gap(rect.left, rect.right, o.desktop.left, o.desktop.right);
            const std::int64_t dy = gap(rect.top, rect.bottom, o.desktop.top, o.desktop.bottom);
            // The square orders outputs as the true distance would: gaps of 30 and 40 give 2500
            // and lose to a purely sideways gap of 45, which gives 2025.
            const std::int64_t distance = dx * dx + dy * dy;
            if (best == nullptr || distance < best_distance) {
                best = &o;
                best_distance = distance;
            }
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
    const std::string valid = utf8_lossy(text);
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < valid.size()) {
        std::size_t next = i;
        const std::int32_t c = next_code_point(valid, next);
        // UTF-16 holds characters above U+FFFF as a surrogate pair.
        const std::size_t need = c > 0xFFFF ? 2 : 1;
        if (used + need > units) {
            // One unit is left but the character needs two: `ab` followed by U+1F600, cut to 3
            // units, gives `ab` and U+FFFD.
            if (used < units) return valid.substr(0, i) + "\xEF\xBF\xBD";
            break;
        }
        used += need;
        i = next;
    }
    return valid.substr(0, i);
}

std::vector<WindowInfo> select_windows(std::span<const platform::WindowFacts> windows,
                                       std::span<const platform::DisplayOutput> outputs,
                                       std::span<const platform::ProcessEntry> snapshot,
                                       std::uint32_t own_pid) {
    std::vector<WindowInfo> list;
    for (const auto& w : windows) {
        if (!w.visible || w.minimised || w.tool || w.cloaked) continue;
        // Cut before trimming, so leading white space uses up part of the 255 units.
        const std::string cut = cut_to_utf16_units(w.title, 255);
        const std::string title(trim_unicode_white_space(cut));
        if (title.empty() || title == "Program Manager") continue;
        // A window whose process is unknown passes here and is listed without an exe.
        if (w.pid && *w.pid == own_pid) continue;
        if (!w.frame) continue;
        const auto output = nearest_output(*w.frame, outputs);
        if (!output) continue;
        const auto& f = *w.frame;
        const auto& o = output->desktop;
        const std::int64_t left = std::max(f.left, o.left);
        const std::int64_t top = std::max(f.top, o.top);
        const std::int64_t right = std::min(f.right, o.right);
        const std::int64_t bottom = std::min(f.bottom, o.bottom);
        // `nearest_output` also answers for a frame that lies off every output; such a frame has a
        // side of zero or less here and is dropped. Example: a frame from 1800 to 2200 across
        // outputs 0..1920 and 1920..3840 overlaps the second more (280 against 120 wide), so it is
        // reported there with x 0 and width 280.
        if (right - left < 200 || bottom - top < 120) continue;
        std::optional<std::string> exe;
        if (w.pid) {
            const auto p = std::find_if(snapshot.begin(), snapshot.end(),
                                        [&](const auto& e) { return e.pid == *w.pid; });
            if (p != snapshot.end()) exe = utf8_lossy(p->name);
        }
        list.push_back({title, exe, output->index, static_cast<std::int32_t>(left - o.left),
                        static_cast<std::int32_t>(top - o.top), static_cast<std::int32_t>(right - left),
                        static_cast<std::int32_t>(bottom - top)});
    }
    return list;
}

std::vector<MonitorInfo> native_monitors(platform::DesktopWindows& desktop) {
    std::vector<MonitorInfo> list;
    for (const auto& o : desktop.outputs())
        list.push_back(monitor_info(o));
    return list;
}

std::vector<WindowInfo> native_windows(platform::DesktopWindows& desktop, platform::ProcessTable& table) {
    const auto windows = desktop.top_level_windows();
    const auto outputs = desktop.outputs();
    // Without outputs no window can be placed, so the process snapshot is spared.
    if (outputs.empty()) return {};
    const auto snapshot = table.snapshot();
    return select_windows(windows, outputs, snapshot, table.own_pid());
}

nlohmann::ordered_json to_json(const std::vector<MonitorInfo>& monitors) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& m : monitors) {
        array.push_back({{"index", m.index},
                         {"name", m.name},
                         {"width", m.width},
                         {"height", m.height},
                         {"primary", m.primary}});
    }
    return array;
}

nlohmann::ordered_json to_json(const std::vector<WindowInfo>& windows) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& w : windows) {
        // Stays JSON null when the process name is unknown, so the key is present in every entry.
        nlohmann::ordered_json exe = nullptr;
        if (w.exe) exe = *w.exe;
        array.push_back({{"title", w.title},
                         {"exe", exe},
                         {"monitorIndex", w.monitor_index},
                         {"x", w.x},
                         {"y", w.y},
                         {"width", w.width},
                         {"height", w.height}});
    }
    return array;
}

}  // namespace mv::shell
