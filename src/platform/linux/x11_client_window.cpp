/*
 * Drives top-level windows that belong to other X clients, over an X connection of its own that
 * feeds the GLib main loop. EventSource calls on_readable, which drains the queue, reports newly
 * made windows and passes size and map changes of watched windows to the handlers. The setters
 * write properties directly or send the window manager a message. What must survive the owner or
 * the manager overwriting it is kept in maps and sets keyed by window; on_readable compares
 * against these on each PropertyNotify and writes the value back. DestroyNotify clears the
 * entries.
 */
#include "platform/linux/x11_client_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstring>

namespace mv::platform {

namespace {

// Xlib's default handler ends the process on a protocol error. With this one a request on a
// vanished window merely fails, and the callers see it in a zero status or an empty result.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

// Holds a non-fatal error handler while requests to another client's windows run.
class Trap {
  public:
    // The Xlib error handler belongs to the whole process, not to one display. Traps may nest,
    // since each puts back the handler it found, but they must end in reverse order, as scopes do.
    explicit Trap(Display* d) : display_(d), previous_(XSetErrorHandler(ignore_error)) {}
    ~Trap() {
        // Errors arrive some time after the request that caused them. The round trip collects them
        // while ignore_error is still installed; without it a late one would reach the restored
        // handler. False keeps the events that come in meanwhile in the queue.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
};

// A window property as 32-bit items (Xlib hands them out as longs).
std::vector<unsigned long> property(Display* d, Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // Asks for at most 65536 items, from the start of the property. A missing property, a vanished
    // window and a format other than 32 all give an empty vector, so callers can't tell these
    // apart.
    if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<unsigned long*>(data);
            items.assign(longs, longs + count);
        }
        XFree(data);
    }
    return items;
}

}  // namespace

// Gives null when no X server can be reached, so the caller must check before using the session.
std::unique_ptr<X11Session> X11Session::open() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    return std::unique_ptr<X11Session>(new X11Session(d));
}

// The connection's events for the main loop. Every round trip (each request under a Trap ends with one)
// reads what the server has sent into Xlib's own queue, and the socket then has nothing more to say: a
// watch on the socket alone would leave those events waiting until the server next sends something,
// which may be never. So the source is ready while Xlib holds queued events as well. Before the loop sleeps,
// what the program asked of the server is sent: a request left in Xlib's buffer (a new event mask, a
// property) would otherwise wait for the next one.
struct X11Session::EventSource {
    // Must stay the first field: GLib hands the callbacks a GSource pointer, which they cast back
    // to EventSource. g_source_new allocates the whole struct as raw zeroed memory and runs no
    // constructor, so the other fields have to be plain values too.
    GSource base;
    X11Session* session;
    gpointer fd;

    static Display* display(GSource* s) { return reinterpret_cast<EventSource*>(s)->session->display_; }
    static gboolean prepare(GSource* s, gint* timeout) {
        *timeout = -1;
        // QueuedAfterFlush sends the output buffer and reads what the socket has, without
        // blocking. The timeout of -1 sets no time limit on the loop's sleep.
        return XEventsQueued(display(s), QueuedAfterFlush) > 0;
    }
    static gboolean check(GSource* s) {
        auto* self = reinterpret_cast<EventSource*>(s);
        // QueuedAlready does no input or output, it just counts what Xlib holds. New bytes on the
        // socket show in the descriptor's own flag instead.
        return XEventsQueued(display(s), QueuedAlready) > 0 ||
               (g_source_query_unix_fd(s, self->fd) & G_IO_IN) != 0;
    }
    // The callback arguments go unused, as the session pointer in the source is enough; no
    // g_source_set_callback is needed.
    static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
        reinterpret_cast<EventSource*>(s)->session->on_readable();
        return G_SOURCE_CONTINUE;
    }
    static GSourceFuncs funcs;
};

GSourceFuncs X11Session::EventSource::funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

X11Session::X11Session(Display* display) : display_(display) {
    GSource* source = g_source_new(&EventSource::funcs, sizeof(EventSource));
    auto* events = reinterpret_cast<EventSource*>(source);
    events->session = this;
    events->fd = g_source_add_unix_fd(source, ConnectionNumber(display_), G_IO_IN);
    // A null context means the default main context, so the handlers given to the session run on
    // the thread that iterates it.
    source_ = g_source_attach(source, nullptr);
    g_source_unref(source);  // the main context holds it until g_source_remove
}

// Both the move timer and the event source use display_, so they are removed before the connection
// closes.
X11Session::~X11Session() {
    end_move();
    if (source_ != 0) g_source_remove(source_);
    XCloseDisplay(display_);
}

unsigned long X11Session::atom(const char* name) {
    // False creates the atom if no client has used the name yet, so a lookup gives a usable atom
    // on a fresh server as well.
    return XInternAtom(display_, name, False);
}

void X11Session::flush() {
    XFlush(display_);
}

// Takes the manager's client list, or the root's children without one, and keeps the windows whose
// _NET_WM_PID equals pid. A window that has no such property, or vanishes during the loop, reads
// as empty and is skipped.
std::vector<XWindowId> X11Session::windows_of(pid_t pid) {
    Trap trap(display_);
    std::vector<XWindowId> found;
    const Window root = DefaultRootWindow(display_);
    std::vector<unsigned long> candidates = property(display_, root, atom("_NET_CLIENT_LIST"), XA_WINDOW);
    const bool managed = !candidates.empty();
    if (!managed) {
        // No window manager keeps a client list: the top-level windows are the root's own children, in
        // stacking order (a new window goes on top, so the oldest comes first as well).
        Window root_back = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, root, &root_back, &parent, &children, &count) != 0 && children != nullptr) {
            candidates.assign(children, children + count);
            XFree(children);
        }
    }
    for (unsigned long w : candidates) {
        const auto owner = property(display_, w, atom("_NET_WM_PID"), XA_CARDINAL);
        if (owner.empty() || static_cast<pid_t>(owner[0]) != pid) continue;
        // Without a manager, only a window the browser has shown is one of its windows (it keeps hidden
        // helper windows of its own on the root as well).
        XWindowAttributes attributes{};
        if (!managed && (XGetWindowAttributes(display_, w, &attributes) == 0 ||
                         attributes.map_state != IsViewable || attributes.override_redirect))
            continue;
        found.push_back(w);
    }
    return found;
}

// Both are called from on_readable, for windows given to watch; either may be empty.
void X11Session::set_handlers(std::function<void(XWindowId, int, int)> on_configure,
                              std::function<void(XWindowId, bool)> on_map) {
    on_configure_ = std::move(on_configure);
    on_map_ = std::move(on_map);
}

void X11Session::watch(XWindowId w) {
    Trap trap(display_);
    watched_.insert(w);
    // XSelectInput replaces this connection's mask for the window rather than adding to it.
    // PropertyChangeMask must stay in: the kept title, icon and hidden state are restored from
    // PropertyNotify.
    XSelectInput(display_, w, StructureNotifyMask | PropertyChangeMask);
}

void X11Session::watch_new_windows(std::function<void(XWindowId, pid_t, const std::string&)> on_new) {
    on_new_ = std::move(on_new);
    // Makes the root report its children, CreateNotify among them, which is where on_readable
    // picks up new windows.
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
}

void X11Session::report_new_window(XWindowId w) {
    std::string instance;
    std::vector<unsigned long> owner;
    {
        Trap trap(display_);
        owner = property(display_, w, atom("_NET_WM_PID"), XA_CARDINAL);
        XClassHint hint{};
        // Until both the process id and the class are there, the window stays in unreported_ and
        // on_readable tries again at its next property change.
        if (owner.empty() || XGetClassHint(display_, w, &hint) == 0) return;
        instance = hint.res_name != nullptr ? hint.res_name : "";
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    // Removed before the handler runs, so later property changes don't report the same window
    // twice. The Trap has ended by now, and the handler runs under the previous error handler.
    unreported_.erase(w);
    if (on_new_) on_new_(w, static_cast<pid_t>(owner[0]), instance);
    if (!watched_.contains(w) && !early_looks_.contains(w) && !titles_.contains(w) && !held_.contains(w)) {
        Trap trap(display_);
        XSelectInput(display_, w, NoEventMask);  // not one the program keeps an eye on
    }
}

// The look is kept until the window is first mapped or destroyed, and applied again at each
// property change up to then. An empty title leaves the window's own one alone.
void X11Session::set_early_look(XWindowId w, bool decorations, const std::string& title) {
    early_looks_[w] = EarlyLook{decorations};
    if (!title.empty()) set_title(w, title);
    apply_early_look(w);
}

void X11Session::apply_early_look(XWindowId w) {
    const auto it = early_looks_.find(w);
    if (it == early_looks_.end()) return;
    const EarlyLook& look = it->second;
    {
        Trap trap(display_);
        const auto hints = property(display_, w, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"));
        // Without hints, or without the decorations flag (2), the window counts as decorated. {2,
        // 0, 0, 0, 0} gives false, {2, 0, 1, 0, 0} gives true.
        const bool decorated = hints.size() < 3 || (hints[0] & 2) == 0 || hints[2] != 0;
        // Writing just on a difference ends the cycle: the write raises a PropertyNotify that
        // leads back here, and then the values agree.
        if (decorated != look.decorations) set_decorations(w, look.decorations);
    }
    XFlush(display_);
}

void X11Session::on_readable() {
    // XPending also reads from the socket, so events that arrive during a handler's round trips
    // are taken in the same run.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_) &&
            !event.xcreatewindow.override_redirect && on_new_) {
            // Its owner writes its properties right after making it: they are read now, or when they come.
            const Window made = event.xcreatewindow.window;
            {
                Trap trap(display_);
                // Selected before the first read of the properties: one written between the two
                // then raises an event instead of being missed.
                XSelectInput(display_, made, StructureNotifyMask | PropertyChangeMask);
            }
            unreported_.insert(made);
            report_new_window(made);
            continue;
        }
        // Extension events are numbered from a base the server assigns at run time, so the type
        // can't be a case constant.
        if (can_hold_ && event.type == damage_event_ + XDamageNotify) {
            on_damage(reinterpret_cast<const XDamageNotifyEvent&>(event).drawable);
            continue;
        }
        // This is the window the event was selected on. A map or configure event that comes
        // through the root's mask carries the root here, not the child, and so isn't taken for the
        // child's own event.
        const Window w = event.xany.window;
        if (event.type == PropertyNotify && unreported_.contains(w)) report_new_window(w);
        if (event.type == PropertyNotify && early_looks_.contains(w)) apply_early_look(w);
        if (event.type == PropertyNotify && event.xproperty.atom == atom("_NET_WM_NAME")) {
            const auto kept = titles_.find(w);
            if (kept != titles_.end() && title(w) != kept->second) set_title(w, std::string(kept->second));
        }
        // Being mapped ends the early phase: the window is no longer reported as new and its
        // decorations are no longer enforced. A kept title lasts until the window is destroyed.
        if (event.type == MapNotify || event.type == DestroyNotify) {
            unreported_.erase(w);
            early_looks_.erase(w);
        }
        if (event.type == DestroyNotify) {
            titles_.erase(w);
            held_.erase(w);  // its damage went with it
        }
        // Everything below concerns watched windows; the steps above also serve windows that are
        // merely new, or have a kept title.
        if (!watched_.contains(w)) continue;
        if (event.type == ConfigureNotify && on_configure_) {
            on_configure_(w, event.xconfigure.width, event.xconfigure.height);
        } else if (event.type == MapNotify && on_map_) {
            on_map_(w, true);
        } else if (event.type == UnmapNotify && on_map_) {
            on_map_(w, false);
        } else if (event.type == PropertyNotify && event.xproperty.atom == atom("_NET_WM_ICON")) {
            const auto kept = icons_.find(w);
            if (kept == icons_.end()) continue;
            Trap trap(display_);
            const auto now = property(display_, w, atom("_NET_WM_ICON"), XA_CARDINAL);
            // The server keeps 32 bits an item; what comes back may be sign-extended.
            const auto same = [](unsigned long a, long b) {
                return (a & 0xffffffffUL) == (static_cast<unsigned long>(b) & 0xffffffffUL);
            };
            if (!std::equal(now.begin(), now.end(), kept->second.begin(), kept->second.end(), same))
                XChangeProperty(display_, w, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(kept->second.data()),
                                static_cast<int>(kept->second.size()));
        } else if (event.type == PropertyNotify && event.xproperty.atom == atom("_NET_WM_STATE")) {
            // The window manager clears the state of a window it lets go: a withdrawn one stays hidden.
            if (withdrawn_.contains(w)) {
                Trap trap(display_);
                mark_hidden(w, true);
            }
        } else if (event.type == DestroyNotify) {
            watched_.erase(w);
            icons_.erase(w);
            withdrawn_.erase(w);
            // A drag of this window would otherwise keep its timer running on a window that is
            // gone.
            if (move_.window == w) end_move();
        }
    }
}

void X11Session::map(XWindowId w) {
    Trap trap(display_);
    // Once w has left withdrawn_, the property change made below no longer leads on_readable to
    // put the hidden state back.
    withdrawn_.erase(w);
    // Written while the window is still withdrawn: a window mapped with a hidden state would map iconified.
    mark_hidden(w, false);
    XMapRaised(display_, w);
}

void X11Session::withdraw(XWindowId w) {
    Trap trap(display_);
    withdrawn_.insert(w);
    XWithdrawWindow(display_, w, DefaultScreen(display_));
    // The hidden state makes is_iconic true for a withdrawn window as well. As w is in withdrawn_,
    // on_readable sets it again when the manager clears it.
    mark_hidden(w, true);
}

// Rewrites the state list with the hidden atom added or left out and the other states kept. It
// sets no Trap itself; the callers hold one.
void X11Session::mark_hidden(XWindowId w, bool hidden) {
    const Atom state = atom("_NET_WM_STATE");
    const Atom hidden_atom = atom("_NET_WM_STATE_HIDDEN");
    std::vector<long> atoms;
    bool had = false;
    for (unsigned long a : property(display_, w, state, XA_ATOM)) {
        if ((a & 0xffffffffUL) == hidden_atom)
            had = true;
        else
            atoms.push_back(static_cast<long>(a));
    }
    // Nothing is written when the state is already right, which also stops the property change of
    // an earlier write from causing another.
    if (had == hidden) return;
    if (hidden) atoms.push_back(static_cast<long>(hidden_atom));
    XChangeProperty(display_, w, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void X11Session::iconify(XWindowId w) {
    Trap trap(display_);
    // This sends the window manager a request; the manager does the iconifying.
    XIconifyWindow(display_, w, DefaultScreen(display_));
}

void X11Session::activate(XWindowId w) {
    Trap trap(display_);
    // 2: from a pager, so the window manager does not second-guess it.
    send_to_window_manager(w, "_NET_ACTIVE_WINDOW", {2, CurrentTime});
    XRaiseWindow(display_, w);
}

// Sends to the root, where a window manager listens for such requests. A client message of format
// 32 carries five longs, so data must not hold more. Callers hold the Trap.
void X11Session::send_to_window_manager(XWindowId w, const char* type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    int i = 0;
    for (const long value : data)
        e.xclient.data.l[i++] = value;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Maximizing sends {1, vertical, horizontal, 2}, both directions in one request; dropping "above"
// sends {0, above, 0, 2}, where the third value 0 means no second state.
void X11Session::send_state(XWindowId w, long action, const char* first, const char* second) {
    Trap trap(display_);
    // action: 0 remove, 1 add, 2 toggle; the last 2 says a pager asks.
    send_to_window_manager(
        w, "_NET_WM_STATE",
        {action, static_cast<long>(atom(first)), second ? static_cast<long>(atom(second)) : 0L, 2});
}

void X11Session::set_maximized(XWindowId w, bool on) {
    send_state(w, on ? 1 : 0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
}

void X11Session::set_above(XWindowId w, bool on) {
    send_state(w, on ? 1 : 0, "_NET_WM_STATE_ABOVE", nullptr);
}

void X11Session::set_decorations(XWindowId w, bool on) {
    Trap trap(display_);
    // Motif hints: flags (decorations given), functions, decorations, input mode, status.
    long hints[5] = {2, 0, on ? 1 : 0, 0, 0};
    const Atom motif = atom("_MOTIF_WM_HINTS");
    XChangeProperty(display_, w, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                    5);
}

// Reads the present hints first and changes the minimum alone, so a maximum or other hints set
// earlier survive. Zero for both sizes removes the minimum.
void X11Session::set_min_size(XWindowId w, int width, int height) {
    Trap trap(display_);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display_, w, &hints, &supplied);
    if (width > 0 || height > 0) {
        hints.flags |= PMinSize;
        hints.min_width = width;
        hints.min_height = height;
    } else {
        hints.flags &= ~PMinSize;
    }
    XSetWMNormalHints(display_, w, &hints);
}

// Off pins minimum and maximum to the same size. On drops the maximum and leaves the minimum as
// last written, so a different minimum takes a later set_min_size.
void X11Session::set_resizable(XWindowId w, bool on, int width, int height) {
    Trap trap(display_);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display_, w, &hints, &supplied);
    if (on) {
        hints.flags &= ~PMaxSize;
    } else {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
    }
    XSetWMNormalHints(display_, w, &hints);
}

void X11Session::resize(XWindowId w, int width, int height) {
    Trap trap(display_);
    XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void X11Session::center(XWindowId w) {
    const auto s = size(w);
    if (!s) return;
    Trap trap(display_);
    const int screen = DefaultScreen(display_);
    // On a 1920x1080 screen an 800x600 window goes to (560, 240). The size is that of the client
    // area, without the frame.
    XMoveWindow(display_, w, (DisplayWidth(display_, screen) - s->first) / 2,
                (DisplayHeight(display_, screen) - s->second) / 2);
}

void X11Session::set_title(XWindowId w, const std::string& title) {
    titles_[w] = title;
    Trap trap(display_);
    // Its changes are heard from now on, also when the window is not watched yet.
    XWindowAttributes attributes{};
    // Adds to the mask already selected, since replacing it would lose other events. A watched
    // window hears property changes already.
    if (!watched_.contains(w) && XGetWindowAttributes(display_, w, &attributes) != 0)
        XSelectInput(display_, w, attributes.your_event_mask | PropertyChangeMask);
    XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Sets the older WM_NAME too, for readers that don't know _NET_WM_NAME. Just the latter is
    // compared and restored in on_readable.
    XStoreName(display_, w, title.c_str());
}

void X11Session::set_icon(XWindowId w, const RgbaImage& icon) {
    // An image without an area changes nothing: the window keeps the icon it has.
    if (icon.width <= 0 || icon.height <= 0) return;
    std::vector<long> data;
    data.reserve(2 + static_cast<std::size_t>(icon.width * icon.height));
    data.push_back(icon.width);
    data.push_back(icon.height);
    for (std::size_t i = 0; i + 3 < icon.pixels.size(); i += 4) {
        const auto* p = &icon.pixels[i];
        // Packs RGBA bytes into one ARGB item: 11 22 33 FF (hex) becomes FF112233.
        data.push_back(
            static_cast<long>((static_cast<unsigned long>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]));
    }
    Trap trap(display_);
    XChangeProperty(display_, w, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    icons_[w] = std::move(data);
}

// Follows the pointer by timer instead of asking the manager for a move. Ending an earlier move
// first keeps it to one timer.
void X11Session::begin_move(XWindowId w) {
    end_move();
    Trap trap(display_);
    const Window root = DefaultRootWindow(display_);
    Window root_return = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display_, root, &root_return, &child, &x, &y, &wx, &wy, &mask) ||
        !(mask & Button1Mask))
        return;  // the button is already up: there is no drag to follow
    int left = 0, top = 0;
    // Gives the window's origin in root coordinates; its own x and y would be relative to the
    // frame a manager may have put around it.
    if (!XTranslateCoordinates(display_, w, root, 0, 0, &left, &top, &child)) return;
    move_ = Move{w, x, y, left, top};
    // About one step per frame, only while the button is down.
    move_source_ = g_timeout_add(
        16,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<X11Session*>(data);
            if (self->follow_pointer()) return G_SOURCE_CONTINUE;
            // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared here; end_move
            // would otherwise try to remove a source that no longer exists.
            self->move_source_ = 0;
            self->move_ = Move{};
            return G_SOURCE_REMOVE;
        },
        this);
}

bool X11Session::follow_pointer() {
    Trap trap(display_);
    Window root_return = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &x, &y, &wx, &wy,
                       &mask) ||
        !(mask & Button1Mask))
        return false;
    // Measured from the start of the drag, so steps don't add up errors. Window at (400, 250),
    // pointer from (500, 300) to (530, 310): the window goes to (430, 260).
    XMoveWindow(display_, move_.window, move_.window_x + x - move_.pointer_x,
                move_.window_y + y - move_.pointer_y);
    return true;
}

void X11Session::end_move() {
    if (move_source_ != 0) g_source_remove(move_source_);
    move_source_ = 0;
    move_ = Move{};
}

bool X11Session::is_mapped(XWindowId w) {
    Trap trap(display_);
    XWindowAttributes attributes{};
    // IsViewable requires the ancestors to be mapped too, so a window inside an unmapped frame
    // counts as not mapped. A vanished window gives false.
    return XGetWindowAttributes(display_, w, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool X11Session::has_state(XWindowId w, const char* state) {
    Trap trap(display_);
    const unsigned long wanted = atom(state);
    for (unsigned long s : property(display_, w, atom("_NET_WM_STATE"), XA_ATOM))
        if (s == wanted) return true;
    return false;
}

bool X11Session::is_iconic(XWindowId w) {
    // Two signs are accepted, as a manager may set the older WM_STATE without the hidden state.
    if (has_state(w, "_NET_WM_STATE_HIDDEN")) return true;
    Trap trap(display_);
    const Atom wm_state = atom("WM_STATE");
    const auto state = property(display_, w, wm_state, wm_state);
    return !state.empty() && state[0] == IconicState;
}

bool X11Session::is_active(XWindowId w) {
    Trap trap(display_);
    const auto active =
        property(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    // The window manager maintains this property on the root; without it the answer is false for
    // any window.
    return !active.empty() && active[0] == w;
}

std::string X11Session::title(XWindowId w) {
    Trap trap(display_);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts 32-bit units, so up to 16384 bytes are read. With 8-bit items, count is
    // then the number of bytes.
    if (XGetWindowProperty(display_, w, atom("_NET_WM_NAME"), 0, 4096, False, atom("UTF8_STRING"), &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

std::optional<std::pair<int, int>> X11Session::size(XWindowId w) {
    Trap trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, w, &attributes) == 0) return std::nullopt;
    return std::pair{attributes.width, attributes.height};
}

std::optional<std::pair<int, int>> X11Session::outer_size(XWindowId w) {
    auto inner = size(w);
    if (!inner) return std::nullopt;
    Trap trap(display_);
    const auto extents = property(display_, w, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
    // The extents are left, right, top, bottom: 800x600 with {1, 1, 30, 1} gives 802x631. Without
    // them, as when no manager frames the window, the inner size is returned.
    if (extents.size() == 4) {
        inner->first += static_cast<int>(extents[0] + extents[1]);
        inner->second += static_cast<int>(extents[2] + extents[3]);
    }
    return inner;
}

}  // namespace mv::platform
