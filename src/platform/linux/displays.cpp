/*
 * Answers questions about monitors and top-level windows by asking the X server afresh each time.
 * Each public call opens its own connection, builds an `X11Desktop` on it, which looks up the
 * atoms first, and closes it on return, so nothing is cached between calls. Window listing goes
 * from the list of ids to a set of property reads per window. Windows belong to other programs and
 * can vanish between those steps, so these reads run under an error trap and a window that fails
 * is left out.
 */
#include "platform/displays.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <array>
#include <limits>

#include "platform/linux/x11_error_trap.h"

namespace mv::platform {

namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// The null name makes Xlib use the DISPLAY environment variable. The result is null when no server
// can be reached, so callers test it first.
DisplayPtr open_display() {
    return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

// Indexes both `kAtomNames` and `atoms_`, so an entry added here needs its name at the same
// position there.
enum AtomId {
    kNetClientList,
    kNetClientListStacking,
    kNetWmName,
    kUtf8String,
    kNetWmPid,
    kNetWmState,
    kNetWmStateHidden,
    kNetWmStateSkipTaskbar,
    kNetWmDesktop,
    kNetCurrentDesktop,
    kNetFrameExtents,
    kNetWmWindowType,
    kWmState,
    kAtomCount,
};

constexpr std::array<const char*, kAtomCount> kAtomNames{
    "_NET_CLIENT_LIST",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_DESKTOP",
    "_NET_CURRENT_DESKTOP",
    "_NET_FRAME_EXTENTS",
    "_NET_WM_WINDOW_TYPE",
    "WM_STATE",
};

// Window types that stay out of task bars and window switchers.
constexpr std::array kToolTypes{
    "_NET_WM_WINDOW_TYPE_UTILITY",    "_NET_WM_WINDOW_TYPE_TOOLBAR",      "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO",        "_NET_WM_WINDOW_TYPE_DND",
};

// One property's value; `format` tells which of the two vectors is filled. Format 16 fills
// neither, so callers check the format before using the items.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 8
    std::vector<unsigned long> items;  // format 32 (Xlib hands them as longs)
};

// Empty when the request fails or the window lacks the property. The length limit counts 32-bit
// units, so at most 4 MiB is read. A window that no longer exists raises an X error, which is why
// callers reading other programs' windows hold a trap.
std::optional<Property> read_property(Display* d, Window w, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (type == None || data == nullptr) return std::nullopt;
    Property p;
    p.type = type;
    p.format = format;
    if (format == 8) {
        p.bytes.assign(data, data + count);
    } else if (format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        p.items.assign(items, items + count);
    }
    return p;
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes always suffice: 0xE9 becomes
// 0xC3 0xA9.
std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Callers add in `long long` first, so a sum beyond 32 bits ends at the limit instead of wrapping
// round.
std::int32_t clamp32(long long v) {
    return static_cast<std::int32_t>(std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

// Borrows the connection, which must stay open as long as this object is used.
class X11Desktop {
  public:
    explicit X11Desktop(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
        // False creates atoms the server does not know yet, so a name no program has used still
        // gets a real atom to compare with.
        XInternAtoms(d_, const_cast<char**>(kAtomNames.data()), kAtomCount, False, atoms_.data());
        for (std::size_t i = 0; i < kToolTypes.size(); ++i) {
            tool_types_[i] = XInternAtom(d_, kToolTypes[i], False);
        }
    }

    std::vector<DisplayOutput> outputs() {
        std::vector<DisplayOutput> list;
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        // `XRRGetMonitors` came with RandR 1.5; a server at 1.4 takes the whole-screen path below.
        if (XRRQueryExtension(d_, &event_base, &error_base) && XRRQueryVersion(d_, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(d_, root_, True, &count);
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = monitors[i];
                char* name = XGetAtomName(d_, m.name);
                if (name == nullptr) continue;  // its number stays used
                // Right and bottom are exclusive: a monitor at x 1920 that is 2560 wide ends at
                // 4480.
                list.push_back({static_cast<std::uint32_t>(i),
                                name,
                                {m.x, m.y, clamp32(static_cast<long long>(m.x) + m.width),
                                 clamp32(static_cast<long long>(m.y) + m.height)}});
                XFree(name);
            }
            if (monitors != nullptr) XRRFreeMonitors(monitors);
            return list;
        }
        // Without monitor descriptions the whole screen is the one monitor.
        const int screen = DefaultScreen(d_);
        list.push_back({0, "screen", {0, 0, DisplayWidth(d_, screen), DisplayHeight(d_, screen)}});
        return list;
    }

    std::vector<WindowFacts> windows() {
        X11ErrorTrap trap(d_);
        std::vector<WindowFacts> list;
        // Read once, so that all windows of one listing are compared with the same desktop.
        const std::optional<std::uint32_t> current_desktop = cardinal(root_, atoms_[kNetCurrentDesktop]);
        for (Window w : client_windows()) {
            // Errors are counted from here, so a vanished window drops only its own entry and not
            // those read before it.
            const int mark = trap.errors();
            WindowFacts facts = facts_of(w, current_desktop);
            if (trap.failed_since(mark)) continue;  // gone while it was read
            list.push_back(std::move(facts));
        }
        return list;
    }

    std::optional<std::uint32_t> window_pid(std::int64_t id) {
        if (id <= 0 || id > 0x1FFFFFFF) return std::nullopt;  // window ids have 29 bits
        X11ErrorTrap trap(d_);
        const int mark = trap.errors();
        auto pid = cardinal(static_cast<Window>(id), atoms_[kNetWmPid]);
        if (trap.failed_since(mark)) return std::nullopt;
        return pid;
    }

  private:
    std::optional<std::uint32_t> cardinal(Window w, Atom name) {
        auto p = read_property(d_, w, name);
        if (!p || p->format != 32 || p->items.empty()) return std::nullopt;
        // On 64-bit systems Xlib may sign-extend the item into the long; narrowing restores the
        // 32-bit value, so 0xFFFFFFFF compares equal in `facts_of`.
        return static_cast<std::uint32_t>(p->items[0]);
    }

    // The managed windows, topmost first: the window manager's stacking list, else its client list, else
    // the children of the root window with the client window inside each frame.
    std::vector<Window> client_windows() {
        // The stacking list runs from bottom to top, hence the reversal. A list that is present
        // but empty still counts as the answer, and the fallbacks are not tried.
        if (auto p = read_property(d_, root_, atoms_[kNetClientListStacking]); p && p->format == 32) {
            return {p->items.rbegin(), p->items.rend()};
        }
        if (auto p = read_property(d_, root_, atoms_[kNetClientList]); p && p->format == 32) {
            return {p->items.begin(), p->items.end()};
        }
        std::vector<Window> list;
        Window root_back = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d_, root_, &root_back, &parent, &children, &count)) return list;
        // The server also lists children bottom first. Counting from `count` down to 1 and
        // indexing one less keeps the unsigned counter from wrapping, also when there are no
        // children.
        for (unsigned int i = count; i > 0; --i)
            list.push_back(client_inside(children[i - 1], 3));
        if (children != nullptr) XFree(children);
        return list;
    }

    // The window itself when it carries WM_STATE or nothing below it does.
    Window client_inside(Window w, int depth) {
        // The depth limit bounds the requests sent per top-level window; from the root's children
        // the search goes at most three levels down.
        if (read_property(d_, w, atoms_[kWmState]) || depth == 0) return w;
        Window root_back = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = w;
        if (XQueryTree(d_, w, &root_back, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && found == w; ++i) {
                const Window inner = client_inside(children[i], depth - 1);
                // The inner call hands back its own argument when it finds nothing, so the
                // property has to be checked again before the result counts as a client.
                if (read_property(d_, inner, atoms_[kWmState])) found = inner;
            }
            if (children != nullptr) XFree(children);
        }
        return found;
    }

    std::string title_of(Window w) {
        if (auto p = read_property(d_, w, atoms_[kNetWmName]); p && p->format == 8) {
            return {p->bytes.begin(), p->bytes.end()};
        }
        if (auto p = read_property(d_, w, XA_WM_NAME); p && p->format == 8) {
            // A property of type STRING is Latin-1 by X convention and needs converting to match
            // the UTF-8 title above.
            if (p->type == XA_STRING) return latin1_to_utf8(p->bytes);
            return {p->bytes.begin(), p->bytes.end()};
        }
        return {};
    }

    WindowFacts facts_of(Window w, std::optional<std::uint32_t> current_desktop) {
        WindowFacts f;
        f.id = static_cast<std::int64_t>(w);
        XWindowAttributes attributes{};
        // When this fails the frame stays unset, and a window without WM_STATE counts as not
        // visible.
        const bool have_attributes = XGetWindowAttributes(d_, w, &attributes) != 0;

        bool hidden = false;
        bool skip_taskbar = false;
        if (auto p = read_property(d_, w, atoms_[kNetWmState]); p && p->format == 32) {
            for (unsigned long a : p->items) {
                hidden |= a == atoms_[kNetWmStateHidden];
                skip_taskbar |= a == atoms_[kNetWmStateSkipTaskbar];
            }
        }
        const auto wm_state = read_property(d_, w, atoms_[kWmState]);
        // -1 stands for a missing or unusable WM_STATE. It must differ from 0, the withdrawn
        // state, because only a missing state falls back to the map state below.
        const long state = wm_state && wm_state->format == 32 && !wm_state->items.empty()
                               ? static_cast<long>(wm_state->items[0])
                               : -1;
        // Either sign is enough. An iconic window is both minimised and visible, so the two flags
        // do not exclude each other.
        f.minimised = hidden || state == IconicState;
        if (state >= 0) {
            f.visible = state == NormalState || state == IconicState;  // withdrawn windows are not shown
        } else {
            f.visible = have_attributes && attributes.map_state == IsViewable;
        }

        if (auto p = read_property(d_, w, atoms_[kNetWmWindowType]); p && p->format == 32) {
            for (unsigned long a : p->items) {
                // The property may list several types in order of preference; one match anywhere
                // in it marks the window as a tool.
                f.tool |= std::find(tool_types_.begin(), tool_types_.end(), a) != tool_types_.end();
            }
        }
        f.tool |= skip_taskbar;

        if (const auto desktop = cardinal(w, atoms_[kNetWmDesktop]); desktop && current_desktop) {
            // 0xFFFFFFFF means the window is on all desktops, so it is not cloaked. With desktop 0
            // current, a window on desktop 2 is. If either number is unknown the field keeps its
            // default.
            f.cloaked = *desktop != 0xFFFFFFFFu && *desktop != *current_desktop;
        }
        f.title = title_of(w);
        f.pid = cardinal(w, atoms_[kNetWmPid]);

        if (have_attributes) {
            int x = 0;
            int y = 0;
            Window child = 0;
            // The position in the attributes is relative to the parent, which may be a window
            // manager's frame, so the client's origin is translated to root coordinates instead.
            if (XTranslateCoordinates(d_, w, root_, 0, 0, &x, &y, &child)) {
                long long left = 0, right = 0, top = 0, bottom = 0;
                if (auto p = read_property(d_, w, atoms_[kNetFrameExtents]);
                    p && p->format == 32 && p->items.size() == 4) {
                    // The property's order is left, right, top, bottom. Without it the widths stay
                    // 0 and the frame is the client area alone.
                    left = static_cast<long long>(p->items[0]);
                    right = static_cast<long long>(p->items[1]);
                    top = static_cast<long long>(p->items[2]);
                    bottom = static_cast<long long>(p->items[3]);
                }
                // A client at 105,130 of 800 by 600 with extents 5, 5, 30, 5 gives 100,100 to
                // 910,735.
                f.frame = ScreenRect{clamp32(x - left), clamp32(y - top),
                                     clamp32(static_cast<long long>(x) + attributes.width + right),
                                     clamp32(static_cast<long long>(y) + attributes.height + bottom)};
            }
        }
        return f;
    }

    Display* d_;
    Window root_;
    std::array<Atom, kAtomCount> atoms_{};
    std::array<Atom, kToolTypes.size()> tool_types_{};
};

// Without a reachable display the lists come back empty and the pid unset, so callers cannot tell
// that from a desktop with no windows.
class X11DesktopWindows final : public DesktopWindows {
  public:
    std::vector<DisplayOutput> outputs() override {
        auto d = open_display();
        if (!d) return {};
        return X11Desktop(d.get()).outputs();
    }
    std::vector<WindowFacts> top_level_windows() override {
        auto d = open_display();
        if (!d) return {};
        return X11Desktop(d.get()).windows();
    }
    std::optional<std::uint32_t> window_pid(std::int64_t id) override {
        auto d = open_display();
        if (!d) return std::nullopt;
        return X11Desktop(d.get()).window_pid(id);
    }
};

}  // namespace

// Succeeds without an X server too, since a connection is opened only when a method is called.
std::unique_ptr<DesktopWindows> make_desktop_windows() {
    return std::make_unique<X11DesktopWindows>();
}

}  // namespace mv::platform
