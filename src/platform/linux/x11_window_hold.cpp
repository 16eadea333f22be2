// Holding a window's content off the screen and reading it there (X11Session, see x11_client_window.h).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <bit>
#include <memory>

#include "platform/linux/x11_client_window.h"
#include "platform/linux/x11_error_trap.h"

namespace mv::platform {

namespace {

// The pixel value of `rgb` in a window of `visual` and `depth`. The bits no colour uses (the alpha of a
// 32-bit window) are all set: the colour is opaque.
unsigned long pixel_of(const Visual& visual, int depth, std::uint32_t rgb) {
    // Scales a value of 0 to 255 to the width of its mask, rounding to the nearest step, and moves
    // it into place. With mask 0xf800 and value 128: shift is 11, top is 31, (128 * 31 + 127) /
    // 255 is 16, and the result is 0x8000.
    const auto channel = [](unsigned long mask, unsigned long value) {
        // Without this a zero mask would lead to a shift by the full width of the type, which is
        // undefined.
        if (mask == 0) return 0UL;
        const int shift = std::countr_zero(mask);
        const unsigned long top = mask >> shift;
        return ((value * top + 127) / 255) << shift;
    };
    const unsigned long colours = visual.red_mask | visual.green_mask | visual.blue_mask;
    // Depth 24 gives 0xffffff. Depth 32 is set apart because the shift would be undefined where
    // unsigned long has 32 bits.
    const unsigned long all = depth >= 32 ? 0xffffffffUL : (1UL << depth) - 1;
    return channel(visual.red_mask, (rgb >> 16) & 0xff) | channel(visual.green_mask, (rgb >> 8) & 0xff) |
           channel(visual.blue_mask, rgb & 0xff) | (all & ~colours);
}

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

}  // namespace

bool X11Session::hold(XWindowId w) {
    if (held_.contains(w)) return true;
    // The server is asked once per session and a refusal is remembered too. The damage query runs
    // only when Composite is at least 0.2, so damage_event_ otherwise stays -1.
    if (!hold_checked_) {
        hold_checked_ = true;
        int event = 0, error = 0, major = 0, minor = 2;
        can_hold_ = XCompositeQueryExtension(display_, &event, &error) &&
                    XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2) &&
                    XDamageQueryExtension(display_, &damage_event_, &error);
    }
    if (!can_hold_) return false;
    X11ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, w, &attributes) == 0) return false;
    if (attributes.map_state != IsUnmapped) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count) == 0) return false;
        // Only the parent is wanted, but Xlib allocates the list of children and the caller must
        // free it.
        if (children != nullptr) XFree(children);
        if (parent == root) return false;
    }
    const int mark = trap.errors();
    XCompositeRedirectWindow(display_, w, CompositeRedirectManual);
    if (trap.failed_since(mark)) return false;  // another program redirects it already
    // NonEmpty sends one event when the damage stops being empty, then none until on_damage()
    // empties it again.
    const Damage damage = XDamageCreate(display_, w, XDamageReportNonEmpty);
    // Its end is heard, so nothing is kept for a window that went.
    XSelectInput(display_, w, attributes.your_event_mask | StructureNotifyMask);
    // Still the first mark: the check above found no error since, so this one covers the two
    // requests after it. The redirection must be undone here, since release() does nothing for a
    // window missing from held_.
    if (trap.failed_since(mark)) {
        XCompositeUnredirectWindow(display_, w, CompositeRedirectManual);
        return false;
    }
    held_[w] = damage;
    return true;
}

void X11Session::release(XWindowId w) {
    const auto it = held_.find(w);
    if (it == held_.end()) return;
    const Damage damage = it->second;
    // The damage is copied out first, as erasing ends the iterator. Damage events still queued
    // then find no entry and are dropped by on_damage().
    held_.erase(it);
    X11ErrorTrap trap(display_);
    XDamageDestroy(display_, damage);
    // The server puts the content it kept on the screen as it stands: nothing has to draw it again.
    XCompositeUnredirectWindow(display_, w, CompositeRedirectManual);
}

void X11Session::on_damage(XWindowId w) {
    const auto it = held_.find(w);
    if (it == held_.end()) return;
    {
        // The trap ends before the handler runs: a connection takes one trap at a time, and the
        // handler may call methods here that set their own.
        X11ErrorTrap trap(display_);
        // Empties the whole damage before the handler is told, so anything drawn during the
        // handler is reported anew.
        XDamageSubtract(display_, it->second, 0, 0);
    }
    if (on_drawn_) on_drawn_(w);
}

std::optional<bool> X11Session::shows_content(XWindowId w) {
    X11ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    // XGetImage fails on a window that is not viewable.
    if (XGetWindowAttributes(display_, w, &attributes) == 0 || attributes.map_state != IsViewable ||
        attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;
    const std::unique_ptr<XImage, ImageDeleter> image(
        XGetImage(display_, w, 0, 0, static_cast<unsigned>(attributes.width),
                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
    if (!image) return std::nullopt;
    // Masking leaves out bits that carry no colour, such as alpha, which could differ between
    // pixels that look alike. An image without masks is compared on all bits of its depth.
    unsigned long colours = image->red_mask | image->green_mask | image->blue_mask;
    if (colours == 0) colours = image->depth >= 32 ? 0xffffffffUL : (1UL << image->depth) - 1;
    const unsigned long first = XGetPixel(image.get(), 0, 0) & colours;
    for (int y = 0; y < image->height; ++y) {
        // Four-byte pixels are read straight from the row, sparing a call for each one; other
        // sizes go through XGetPixel.
        if (image->bits_per_pixel == 32) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x)
                if ((row[x] & colours) != first) return true;
        } else {
            for (int x = 0; x < image->width; ++x)
                if ((XGetPixel(image.get(), x, y) & colours) != first) return true;
        }
    }
    return false;
}

// Changes only the stored background; what is already on the window stays until clear() or a later
// exposure paints it.
void X11Session::set_background(XWindowId w, std::uint32_t rgb) {
    X11ErrorTrap trap(display_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, w, &attributes) == 0 || attributes.visual == nullptr) return;
    XSetWindowBackground(display_, w, pixel_of(*attributes.visual, attributes.depth, rgb));
}

void X11Session::clear(XWindowId w) {
    X11ErrorTrap trap(display_);
    XClearWindow(display_, w);
}

}  // namespace mv::platform
