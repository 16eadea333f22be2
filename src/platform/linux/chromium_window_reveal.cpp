// The main window's way onto the screen. The browser draws its own background in a new window (its
// toolkit's grey, then white) before a page has painted there, and again while the window moves from its
// start page to the program's page in a renderer of its own. None of that is the program's, so the X window
// is held off the screen from before its first map until a page's frame is in it: the start page's, and
// while the window is on its way to the program's page, that page's own once it reported its first paint
// (the screen keeps the start page meanwhile). A page slower than a deadline is shown anyway, over the
// program's own background where nothing painted.
#include "platform/linux/chromium_windows.h"

namespace mv::platform::chromium {

// How long a shown window stays held waiting for its page's paint.
constexpr guint kRevealDeadlineMs = 5000;
// Where the window cannot be held, how long after the start page's first paint the window leaves it: the
// renderer reports the paint before the frame has reached the window, and a navigation at once competes with
// the frame on its way.
constexpr guint kStartPagePaintSettleMs = 50;

std::optional<XWindowId> ChromiumWindow::held_window() const {
    X11Session* x = windows_.x11();
    if (x == nullptr) return std::nullopt;
    if (x_window && x->is_held(*x_window)) return x_window;
    if (made_window && x->is_held(*made_window)) return made_window;
    return std::nullopt;
}

void ChromiumWindow::on_x_window_made(XWindowId w) {
    made_window = w;
    if (visible_) start_reveal_deadline();
}

void ChromiumWindow::on_drawn() {
    reveal_if_painted();
}

void ChromiumWindow::on_first_paint(const std::string& loader) {
    painted_loader_ = loader;
    if (awaiting_page_) {
        if (!page_loader_.empty() && loader == page_loader_) {
            awaiting_page_ = false;
            end_lifecycle_events();
            reveal_if_painted();
        }
        return;
    }
    // The start page's paint, told after the browser told that the page is in the window (the screen may
    // show it sooner). The window leaves it once it is on the screen as well: a held window when it is shown
    // (reveal), one shown already at once, and one the program could not hold a moment after the paint.
    if (!first_navigation || !first_navigation->waiting_for_paint()) return;
    start_page_painted_ = true;
    if (held_window()) return;
    if (!made_window) {
        wait_for_start_page(kStartPagePaintSettleMs);
    } else if (first_navigation->start_page_shown()) {
        windows_.leave_start_page(*this);
    }
}

void ChromiumWindow::navigating_to_page() {
    page_loader_.clear();
    // Only a window on the screen hears its page's paint; a hidden one paints nothing until it is shown,
    // and then shows whatever page is in it.
    X11Session* x = windows_.x11();
    const std::optional<XWindowId> w = x_window ? x_window : made_window;
    if (visible_ && lifecycle_events && x != nullptr && w && x->hold(*w)) {
        awaiting_page_ = true;
        x->flush();
        start_reveal_deadline();
        return;
    }
    awaiting_page_ = false;
    end_lifecycle_events();
}

void ChromiumWindow::on_page_loader(const std::string& loader) {
    page_loader_ = loader;
    // Its paint may have been told before the navigation's answer.
    if (awaiting_page_ && !loader.empty() && loader == painted_loader_) on_first_paint(loader);
}

void ChromiumWindow::reset_reveal() {
    awaiting_page_ = false;
    start_page_painted_ = false;
    page_loader_.clear();
    painted_loader_.clear();
}

void ChromiumWindow::reveal_if_painted() {
    const std::optional<XWindowId> w = held_window();
    if (!w || !visible_ || awaiting_page_) return;
    if (windows_.x11()->shows_content(*w) == true) reveal();
}

void ChromiumWindow::reveal() {
    stop_reveal_deadline();
    if (const std::optional<XWindowId> w = held_window()) {
        windows_.x11()->release(*w);
        windows_.x11()->flush();
    }
    // The start page is on the screen: the program's page may take its place, once the browser has told of
    // the start page's paint (and so of the start page itself, which a leave before would take for the
    // window leaving the program's page).
    if (start_page_painted_ && first_navigation && first_navigation->start_page_shown())
        windows_.leave_start_page(*this);
}

void ChromiumWindow::start_reveal_deadline() {
    stop_reveal_deadline();
    reveal_timer_ = g_timeout_add(
        kRevealDeadlineMs,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumWindow*>(data);
            self->reveal_timer_ = 0;
            const std::optional<XWindowId> w = self->held_window();
            if (!w || !self->visible_) return G_SOURCE_REMOVE;
            self->windows_.log("warn", "a página da janela " + self->label() +
                                           " não se desenhou a tempo: a janela aparece assim mesmo");
            self->awaiting_page_ = false;
            self->end_lifecycle_events();
            // Where no page painted, the browser's own background is in the window: the program's own
            // background is shown instead until a page paints over it.
            X11Session* x = self->windows_.x11();
            if (x->shows_content(*w) != true) {
                x->set_background(*w, kProgramBackground);
                x->clear(*w);
            }
            self->reveal();
            return G_SOURCE_REMOVE;
        },
        this);
}

void ChromiumWindow::stop_reveal_deadline() {
    if (reveal_timer_ != 0) g_source_remove(reveal_timer_);
    reveal_timer_ = 0;
}

void ChromiumWindow::end_lifecycle_events() {
    if (!lifecycle_events) return;
    lifecycle_events = false;
    windows_.call("Page.setLifecycleEventsEnabled", {{"enabled", false}}, session_id);
}

}  // namespace mv::platform::chromium
