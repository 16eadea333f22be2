/*
 * Builds a callable that finds an output by index and answers its origin and size with the DISPLAY
 * name. The environment and the monitor list are consulted at each call, not when the callable is
 * built.
 */
#include "stream/x11_monitor_query.h"

#include <cstdlib>

namespace mv::stream {

X11MonitorQuery x11_monitor_query(platform::DesktopWindows& windows) {
    return [&windows](std::uint32_t output_index) -> Result<X11Capture> {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') return fail("DISPLAY is not set");
        for (const platform::DisplayOutput& o : windows.outputs()) {
            if (o.index != output_index) continue;
            // Widened before subtracting, so far-apart edges cannot overflow: left -1920 and right
            // 0 give 1920.
            const std::int64_t width = std::int64_t{o.desktop.right} - o.desktop.left;
            const std::int64_t height = std::int64_t{o.desktop.bottom} - o.desktop.top;
            // An empty rectangle ends the search with the same error as an unknown index.
            if (width <= 0 || height <= 0) break;
            return X11Capture{display, o.desktop.left, o.desktop.top, static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)};
        }
        return fail("monitor " + std::to_string(output_index) + " not found");
    };
}

}  // namespace mv::stream
