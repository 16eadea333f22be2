#pragma once
// Another client's top-level window (the browser's app window) managed from the program's own X
// connection through the window manager's conventions: EWMH states and messages, Motif hints, ICCCM size
// hints. Every request runs under an error trap, so a window that has gone is no failure of the program.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/icon.h"

typedef struct _XDisplay Display;

namespace mv::platform {

using XWindowId = unsigned long;

class X11Session {
  public:
    // Opens the display of $DISPLAY; nothing when there is none.
    static std::unique_ptr<X11Session> open();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // The managed top-level windows of process `pid` (_NET_WM_PID), in the window manager's order.
    std::vector<XWindowId> windows_of(pid_t pid);
    // Calls `on_configure(window, width, height)` for size changes and `on_unmapped`/`on_mapped` for
    // windows that were watched with watch(); runs on the GLib main loop.
    void set_handlers(std::function<void(XWindowId, int, int)> on_configure,
                      std::function<void(XWindowId, bool mapped)> on_map);
    void watch(XWindowId window);
    // Calls `on_new(window, pid, instance)` for each top-level window another client makes, with its owner's
    // process id (_NET_WM_PID) and the instance half of its class, as soon as both are written and before the
    // window is first mapped.
    void watch_new_windows(std::function<void(XWindowId, pid_t, const std::string&)> on_new);
    // Gives a window that is not mapped yet its frame and title as the program has them, and keeps the frame
    // until its first map (its owner writes its own meanwhile) and the title from then on: the window manager
    // sees them when it takes the window.
    void set_early_look(XWindowId w, bool decorations, const std::string& title);

    // Keeps the window's content off the screen: the server draws it into storage of its own (the Composite
    // extension's redirection), which the program can read and nobody shows. Held before its first map, the
    // window shows nothing at all until it is let go. Held while it is on the screen, the screen keeps its
    // last frame meanwhile, as the window manager's frame around it is not drawn again; a window without such
    // a frame is not held then (the desktop behind it would show). Answers whether the window is held: not
    // where the server has no such extension or another program (a compositing manager) redirects it.
    bool hold(XWindowId w);
    // Shows the held window's content as it stands.
    void release(XWindowId w);
    bool is_held(XWindowId w) const { return held_.contains(w); }
    // Whether the held window's content is more than one flat colour: a page's frame is, the browser's own
    // background before a page paints is not. Nothing while it cannot be read (not mapped, gone).
    std::optional<bool> shows_content(XWindowId w);
    // The colour the server paints the window in where nothing has been drawn yet (0xRRGGBB).
    void set_background(XWindowId w, std::uint32_t rgb);
    // Paints all of the window in its background colour.
    void clear(XWindowId w);
    // Calls `on_drawn(window)` when something was drawn in a held window.
    void set_drawn_handler(std::function<void(XWindowId)> on_drawn) { on_drawn_ = std::move(on_drawn); }

    void map(XWindowId w);
    // Unmapped: hidden, not minimised. The window's state says hidden as well while it is withdrawn, so the
    // browser, which reads it, stops drawing the page (an unmapped window is otherwise drawn on).
    void withdraw(XWindowId w);
    void iconify(XWindowId w);
    void activate(XWindowId w);
    void set_maximized(XWindowId w, bool on);
    void set_above(XWindowId w, bool on);
    void set_decorations(XWindowId w, bool on);
    void set_min_size(XWindowId w, int width, int height);  // 0, 0: none
    void set_resizable(XWindowId w, bool on, int width, int height);
    void resize(XWindowId w, int width, int height);
    void center(XWindowId w);
    // Sets the window's title and keeps it: the browser writes the title of its page there (the page's
    // address while a new page has none yet), and the program's is written again then.
    void set_title(XWindowId w, const std::string& title);
    // Sets the window's icon and keeps it: the browser puts its own back when its page changes, and ours is
    // written again then.
    void set_icon(XWindowId w, const RgbaImage& icon);
    // Moves the window with the pointer while the left button stays down (a press on the page's title bar).
    // The browser holds the pointer for the press, so the window manager could not take it for a move of
    // its own: the program follows the pointer itself.
    void begin_move(XWindowId w);

    bool is_mapped(XWindowId w);
    bool has_state(XWindowId w, const char* state);  // "_NET_WM_STATE_MAXIMIZED_VERT", ...
    bool is_iconic(XWindowId w);
    bool is_active(XWindowId w);
    std::string title(XWindowId w);
    std::optional<std::pair<int, int>> size(XWindowId w);
    std::optional<std::pair<int, int>> outer_size(XWindowId w);
    void flush();

  private:
    struct EventSource;
    explicit X11Session(Display* display);
    void on_readable();
    // Reports a new window once its owner and class are readable.
    void report_new_window(XWindowId w);
    void apply_early_look(XWindowId w);
    unsigned long atom(const char* name);
    void send_state(XWindowId w, long action, const char* first, const char* second);
    // A client message about `w` to the window manager, through the root window as EWMH asks.
    void send_to_window_manager(XWindowId w, const char* type, std::initializer_list<long> data);

    bool follow_pointer();  // false once the button is up
    void end_move();

    struct Move {
        XWindowId window = 0;
        int pointer_x = 0, pointer_y = 0;  // where the press was, on the screen
        int window_x = 0, window_y = 0;    // where the window was then
    };

    Display* display_;
    unsigned source_ = 0;
    unsigned move_source_ = 0;
    Move move_;
    std::map<XWindowId, std::vector<long>> icons_;  // the icon each window keeps, as written
    std::map<XWindowId, std::string> titles_;       // the title each window keeps
    std::set<XWindowId> withdrawn_;
    void mark_hidden(XWindowId w, bool hidden);
    // A drawing in a held window, reported once until its damage is taken.
    void on_damage(XWindowId w);
    bool hold_checked_ = false;  // whether the server's extensions for holding were looked for
    bool can_hold_ = false;
    int damage_event_ = -1;                    // the Damage extension's first event
    std::map<XWindowId, unsigned long> held_;  // held window -> its damage
    std::function<void(XWindowId)> on_drawn_;
    std::set<XWindowId> watched_;
    std::set<XWindowId> unreported_;  // made, not mapped yet, owner or class still to be written
    std::function<void(XWindowId, pid_t, const std::string&)> on_new_;
    struct EarlyLook {
        bool decorations = true;
    };
    std::map<XWindowId, EarlyLook> early_looks_;
    std::function<void(XWindowId, int, int)> on_configure_;
    std::function<void(XWindowId, bool)> on_map_;
};

}  // namespace mv::platform
