/*
 * Resolves a capture target to a process id, trying the handle form first and a window title
 * second. A "window:" target whose number does not parse is therefore still looked up as a title,
 * while a parsed handle without an owner ends the search.
 */
#include "media/window_target.h"

#include <charconv>

#include "common/text.h"

namespace mv::media {

std::optional<std::int64_t> window_handle_of_target(std::string_view target) {
    constexpr std::string_view kPrefix = "window:";
    if (!target.starts_with(kPrefix)) return std::nullopt;
    std::string_view text = target.substr(kPrefix.size());
    // Without a further colon, find gives npos and the whole rest stays; "window:42:x" leaves
    // "42".
    text = text.substr(0, text.find(':'));
    // from_chars reads a minus but rejects a plus, so one plus is dropped here. The second check
    // keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> resolve_window_pid(const std::optional<std::string>& target,
                                                platform::DesktopWindows& windows) {
    if (!target) return std::nullopt;
    if (const auto handle = window_handle_of_target(*target)) {
        const auto pid = windows.window_pid(*handle);
        if (!pid || *pid == 0) return std::nullopt;
        return pid;
    }
    const std::string_view title = trim_unicode_white_space(*target);
    if (title.empty()) return std::nullopt;
    for (const auto& w : windows.top_level_windows()) {
        if (!w.visible || w.title != title) continue;
        // The first title match decides: when its owner is unknown, later windows with the same
        // title are not tried.
        if (!w.pid || *w.pid == 0) return std::nullopt;
        return w.pid;
    }
    return std::nullopt;
}

}  // namespace mv::media
