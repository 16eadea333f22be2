#pragma once
// `native_monitors` and `native_windows`: the monitors a stream can capture, numbered as a stream's
// `outputIndex` numbers them, and the top-level windows worth offering, placed on those monitors.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/displays.h"
#include "platform/process_table.h"

namespace mv::shell {

struct MonitorInfo {
    std::uint32_t index = 0;
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool primary = false;
    bool operator==(const MonitorInfo&) const = default;
};

struct WindowInfo {
    std::string title;
    std::optional<std::string> exe;
    std::uint32_t monitor_index = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowInfo&) const = default;
};

MonitorInfo monitor_info(const platform::DisplayOutput& output);

// The output a rectangle is on: the one it overlaps most, else the nearest one; the first of equals.
std::optional<platform::DisplayOutput> nearest_output(const platform::ScreenRect& rect,
                                                      std::span<const platform::DisplayOutput> outputs);

// The first `units` UTF-16 code units of `text` (invalid UTF-8 replaced), as a window title buffer of that
// many units would hold them: a character cut in half becomes U+FFFD.
std::string cut_to_utf16_units(std::string_view text, std::size_t units);

// The windows worth offering, in the given order: visible, not minimised, not tool windows, not cloaked,
// with a title (trimmed, at most 255 UTF-16 units) other than "Program Manager", not of the program's own
// process, with a frame whose part on its monitor is at least 200 × 120.
std::vector<WindowInfo> select_windows(std::span<const platform::WindowFacts> windows,
                                       std::span<const platform::DisplayOutput> outputs,
                                       std::span<const platform::ProcessEntry> snapshot,
                                       std::uint32_t own_pid);

std::vector<MonitorInfo> native_monitors(platform::DesktopWindows& desktop);
std::vector<WindowInfo> native_windows(platform::DesktopWindows& desktop, platform::ProcessTable& table);

nlohmann::ordered_json to_json(const std::vector<MonitorInfo>& monitors);
nlohmann::ordered_json to_json(const std::vector<WindowInfo>& windows);

}  // namespace mv::shell
