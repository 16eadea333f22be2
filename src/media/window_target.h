#pragma once
// Which process a capture target names: a window handle ("window:{handle}" with anything after a
// further ':') or a window title.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/displays.h"

namespace mv::media {

// The handle of a target "window:{digits}[:...]" with an optional sign; nothing when the text after the
// prefix is not a whole signed 64-bit decimal number, or the prefix is missing.
std::optional<std::int64_t> window_handle_of_target(std::string_view target);

// The process whose window the target names: by handle when it has one (an owner of 0 is no process),
// else the first visible window, topmost first, whose whole title equals the trimmed target.
std::optional<std::uint32_t> resolve_window_pid(const std::optional<std::string>& target,
                                                platform::DesktopWindows& windows);

}  // namespace mv::media
