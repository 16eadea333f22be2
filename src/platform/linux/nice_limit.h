#pragma once
// How far an ordinary user may raise a priority alone: the kernel lets a process lower a nice level down to
// the floor its own RLIMIT_NICE sets (20 minus the limit), never past it. A privileged process has no floor.
#include <sys/resource.h>

#include <algorithm>
#include <optional>

namespace mv::platform {

// The raised nice level nearest to `wanted` that a soft RLIMIT_NICE of `limit` allows; nothing when the
// limit allows none above normal.
constexpr std::optional<int> nice_within_limit(int wanted, rlim_t limit) {
    if (limit == RLIM_INFINITY) return wanted;
    const int floor = 20 - static_cast<int>(std::min<rlim_t>(limit, 40));
    const int nice = std::max(wanted, floor);
    if (nice >= 0) return std::nullopt;
    return nice;
}

}  // namespace mv::platform
