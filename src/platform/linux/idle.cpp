/*
 * Answers how long the user has been idle by asking the X server's screen saver extension. Each
 * call opens and closes its own display connection, so the clock keeps no state between calls, and
 * any step that fails gives no value rather than zero.
 */
#include "platform/idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace mv::platform {

namespace {

class XScreenSaverIdleClock final : public IdleClock {
  public:
    std::optional<std::uint32_t> idle_ms() override {
        std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
        if (!display) return std::nullopt;
        int event_base = 0;
        int error_base = 0;
        if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) return std::nullopt;
        std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
        if (!info) return std::nullopt;
        if (!XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get())) {
            return std::nullopt;
        }
        // For example, 4294967301 ms becomes 5.
        return static_cast<std::uint32_t>(info->idle);  // wraps like a 32-bit tick difference
    }
};

}  // namespace

std::unique_ptr<IdleClock> make_idle_clock() {
    return std::make_unique<XScreenSaverIdleClock>();
}

}  // namespace mv::platform
