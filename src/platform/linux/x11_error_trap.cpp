#include "platform/linux/x11_error_trap.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace mv::platform {
namespace {

// The traps alive, by connection, and the handler found when ours went in.
struct TrapRegistry {
    std::mutex mutex;
    std::vector<X11ErrorTrap*> traps;
    std::vector<Display*> displays;
    XErrorHandler found = nullptr;
};

TrapRegistry& registry() {
    static TrapRegistry r;
    return r;
}

int dispatch_error(Display* display, XErrorEvent* event) {
    TrapRegistry& r = registry();
    XErrorHandler pass_on = nullptr;
    {
        std::lock_guard lock(r.mutex);
        const auto it = std::find(r.displays.begin(), r.displays.end(), display);
        if (it != r.displays.end()) {
            r.traps[static_cast<std::size_t>(it - r.displays.begin())]->record(*event);
            return 0;
        }
        pass_on = r.found;
    }
    return pass_on ? pass_on(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
    // Requests sent before the trap are not its business.
    XSync(display_, False);
    // Put in place each time a trap begins: a library opening its own display may have put its handler in
    // since; that one is then where errors of other connections go. The swap happens under our lock, so an
    // error of another connection that arrives meanwhile waits for the handler found instead of being lost.
    // Xlib calls handlers without its global lock, the only one the swap takes, so the two cannot cross.
    TrapRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    const XErrorHandler before = XSetErrorHandler(dispatch_error);
    if (before != dispatch_error) r.found = before;
    r.traps.push_back(this);
    r.displays.push_back(display_);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display_, False);
    TrapRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = std::find(r.traps.begin(), r.traps.end(), this);
    if (it == r.traps.end()) return;
    const auto index = it - r.traps.begin();
    r.traps.erase(it);
    r.displays.erase(r.displays.begin() + index);
}

void X11ErrorTrap::record(const XErrorEvent& event) {
    // Called under the registry's lock, on the thread that reads this connection's replies.
    if (count_++ == 0) first_ = event.error_code;
}

int X11ErrorTrap::errors() {
    XSync(display_, False);
    std::lock_guard lock(registry().mutex);
    return count_;
}

int X11ErrorTrap::first_error() {
    XSync(display_, False);
    std::lock_guard lock(registry().mutex);
    return first_;
}

}  // namespace mv::platform
