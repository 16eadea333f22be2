// Global shortcuts on X11: passive key grabs on the root window over a connection of our own, whose events
// are read on the main loop. A grab is made once for every combination of the lock modifiers (Caps Lock,
// Num Lock, Scroll Lock), so that a shortcut works whatever lock is on.
#include "platform/global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <array>
#include <map>
#include <vector>

#include "platform/linux/x11_error_trap.h"

namespace mv::platform {

namespace {

std::string x_error_text(Display* display, int code) {
    std::array<char, 256> text{};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

unsigned int modifier_mask(std::uint8_t modifiers) {
    unsigned int mask = 0;
    if (modifiers & kModShift) mask |= ShiftMask;
    if (modifiers & kModControl) mask |= ControlMask;
    if (modifiers & kModAlt) mask |= Mod1Mask;
    if (modifiers & kModSuper) mask |= Mod4Mask;
    return mask;
}

// The modifier bit that carries `keysym` (Num Lock, Scroll Lock) on this server, or 0.
unsigned int mask_of_keysym(Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    unsigned int mask = 0;
    for (int mod = 0; mod < 8 && mask == 0; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[mod * map->max_keypermod + k] == code) {
                mask = 1u << mod;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

class X11KeyGrabber final : public KeyGrabber {
  public:
    explicit X11KeyGrabber(std::unique_ptr<Display, DisplayClose> display) : display_(std::move(display)) {
        Display* d = display_.get();
        root_ = DefaultRootWindow(d);
        // With detectable auto-repeat a held key sends presses only, and its one release when let go.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(d, True, &supported);
        detectable_repeat_ = supported == True;
        const unsigned int num = mask_of_keysym(d, XK_Num_Lock);
        const unsigned int scroll = mask_of_keysym(d, XK_Scroll_Lock);
        lock_masks_ = {0u};
        for (unsigned int lock : {static_cast<unsigned int>(LockMask), num, scroll}) {
            if (lock == 0) continue;
            const std::size_t n = lock_masks_.size();
            for (std::size_t i = 0; i < n; ++i)
                lock_masks_.push_back(lock_masks_[i] | lock);
            ignored_ |= lock;
        }
        XSelectInput(d, root_, KeyPressMask | KeyReleaseMask);
        XFlush(d);
        source_ = g_unix_fd_add(ConnectionNumber(d), G_IO_IN, &X11KeyGrabber::on_readable, this);
    }

    ~X11KeyGrabber() override {
        if (source_ != 0) g_source_remove(source_);
        for (const auto& [key, grab] : grabs_)
            ungrab(key.first, key.second);
        XSync(display_.get(), False);
    }

    // Xlib defines its own `Status`.
    Result<void> grab(const KeyChord& chord, Handler on_key) override {
        Display* d = display_.get();
        const KeySym keysym = XStringToKeysym(chord.key.c_str());
        if (keysym == NoSymbol) return fail("unknown key \"" + chord.key + "\"");
        const KeyCode code = XKeysymToKeycode(d, keysym);
        if (code == 0) return fail("no key for \"" + chord.key + "\" on this keyboard");
        const std::pair<unsigned int, unsigned int> key{code, modifier_mask(chord.modifiers)};
        if (auto it = grabs_.find(key); it != grabs_.end()) {
            it->second = Grab{std::move(on_key), false};
            return {};
        }
        int error = 0;
        {
            X11ErrorTrap trap(d);
            for (unsigned int locks : lock_masks_)
                XGrabKey(d, code, key.second | locks, root_, False, GrabModeAsync, GrabModeAsync);
            error = trap.first_error();
        }
        if (error != 0) {
            ungrab(key.first, key.second);
            XSync(d, False);
            drain();
            return fail(x_error_text(d, error));
        }
        grabs_.emplace(key, Grab{std::move(on_key), false});
        drain();
        return {};
    }

    void release(const KeyChord& chord) override {
        Display* d = display_.get();
        const KeySym keysym = XStringToKeysym(chord.key.c_str());
        if (keysym == NoSymbol) return;
        const KeyCode code = XKeysymToKeycode(d, keysym);
        const auto it = grabs_.find({code, modifier_mask(chord.modifiers)});
        if (it == grabs_.end()) return;
        grabs_.erase(it);
        ungrab(code, modifier_mask(chord.modifiers));
        XSync(d, False);
        drain();
    }

  private:
    struct Grab {
        Handler on_key;
        bool pressed = false;
    };

    void ungrab(unsigned int code, unsigned int mask) {
        for (unsigned int locks : lock_masks_)
            XUngrabKey(display_.get(), static_cast<int>(code), mask | locks, root_);
    }

    static gboolean on_readable(gint, GIOCondition, gpointer self) {
        static_cast<X11KeyGrabber*>(self)->drain();
        return G_SOURCE_CONTINUE;
    }

    // Handles every event Xlib has read or can read now; a handler may grab or release, so the grab is
    // looked up again for each event.
    void drain() {
        Display* d = display_.get();
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            const XKeyEvent& key = event.xkey;
            if (event.type == KeyRelease && !detectable_repeat_ && is_repeat(key)) continue;
            if (event.type == KeyPress) {
                const auto it = grabs_.find({key.keycode, key.state & ~ignored_ & kChordMask});
                if (it == grabs_.end() || it->second.pressed) continue;
                it->second.pressed = true;
                Handler on_key = it->second.on_key;
                on_key(KeyState::Pressed);
            } else {
                // The modifiers may already be up when the key itself is let go: a release ends the
                // press of its key whatever is held.
                for (auto& [grabbed, grab] : grabs_) {
                    if (grabbed.first != key.keycode || !grab.pressed) continue;
                    grab.pressed = false;
                    Handler on_key = grab.on_key;
                    on_key(KeyState::Released);
                    break;
                }
            }
        }
    }

    // Without detectable auto-repeat, a held key shows as a release followed at once by a press of the
    // same key with the same time: that pair is a repeat, not a release.
    bool is_repeat(const XKeyEvent& release) {
        Display* d = display_.get();
        if (XEventsQueued(d, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(d, &next);
        if (next.type != KeyPress || next.xkey.keycode != release.keycode || next.xkey.time != release.time)
            return false;
        XNextEvent(d, &next);
        return true;
    }

    static constexpr unsigned int kChordMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

    std::unique_ptr<Display, DisplayClose> display_;
    Window root_ = 0;
    bool detectable_repeat_ = false;
    std::vector<unsigned int> lock_masks_;
    unsigned int ignored_ = 0;
    guint source_ = 0;
    std::map<std::pair<unsigned int, unsigned int>, Grab> grabs_;
};

}  // namespace

Result<std::unique_ptr<KeyGrabber>> make_key_grabber() {
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display) return fail("cannot open the X display for global shortcuts");
    return std::unique_ptr<KeyGrabber>(std::make_unique<X11KeyGrabber>(std::move(display)));
}

}  // namespace mv::platform
