#include "platform/linux/chromium_window.h"

#include <cmath>

#include "platform/linux/chromium_windows.h"

namespace mv::platform::chromium {

void ChromiumWindow::on_x_window(XWindowId w) {
    x_window = w;
    X11Session* x = windows_.x11();
    if (x == nullptr) return;
    x->watch(w);
    if (!options_.decorations) x->set_decorations(w, false);
    if (windows_.icon()) x->set_icon(w, *windows_.icon());
    if (!options_.title.empty()) x->set_title(w, options_.title);
    if (options_.min_width || options_.min_height)
        min_size_ = WindowSize{options_.min_width.value_or(0), options_.min_height.value_or(0)};
    if (min_size_) x->set_min_size(w, min_size_->width, min_size_->height);
    if (!options_.resizable) x->set_resizable(w, false, options_.width, options_.height);
    if (above_) x->set_above(w, true);
    x->resize(w, options_.width, options_.height);
    if (options_.center) x->center(w);
    if (!visible_) {
        x->withdraw(w);
    } else if (options_.focus) {
        x->activate(w);
    }
    x->flush();
    // A page may have painted in it before it was claimed.
    if (visible_) reveal_if_painted();
}

void ChromiumWindow::wait_for_start_page(guint ms) {
    stop_waiting_for_start_page();
    start_page_timer_ = g_timeout_add(
        ms,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ChromiumWindow*>(data);
            self->start_page_timer_ = 0;
            if (self->first_navigation && self->first_navigation->start_page_shown())
                self->windows_.leave_start_page(*self);
            return G_SOURCE_REMOVE;
        },
        this);
}

void ChromiumWindow::show() {
    visible_ = true;
    if (x_window && windows_.x11()) {
        windows_.x11()->map(*x_window);
        windows_.x11()->flush();
    }
    // Still held: it shows once its page paints in it again.
    if (held_window()) start_reveal_deadline();
}

void ChromiumWindow::hide() {
    visible_ = false;
    stop_reveal_deadline();
    // A hidden page paints nothing: shown again, the window shows whatever page is in it then.
    if (awaiting_page_) {
        awaiting_page_ = false;
        end_lifecycle_events();
    }
    if (x_window && windows_.x11()) {
        windows_.x11()->withdraw(*x_window);
        windows_.x11()->flush();
    }
}

void ChromiumWindow::minimize() {
    if (browser_window_id)
        windows_.call("Browser.setWindowBounds",
                      {{"windowId", *browser_window_id}, {"bounds", {{"windowState", "minimized"}}}});
}

void ChromiumWindow::unminimize() {
    if (!is_minimized()) return;
    if (browser_window_id)
        windows_.call("Browser.setWindowBounds",
                      {{"windowId", *browser_window_id}, {"bounds", {{"windowState", "normal"}}}});
    if (x_window && windows_.x11() && visible_) windows_.x11()->map(*x_window);
}

void ChromiumWindow::focus() {
    if (x_window && windows_.x11()) {
        windows_.x11()->activate(*x_window);
        windows_.x11()->flush();
    }
    if (!session_id.empty()) windows_.call("Page.bringToFront", json::object(), session_id);
}

void ChromiumWindow::toggle_maximize() {
    if (browser_window_id)
        windows_.call("Browser.setWindowBounds",
                      {{"windowId", *browser_window_id},
                       {"bounds", {{"windowState", is_maximized() ? "normal" : "maximized"}}}});
}

void ChromiumWindow::close() {
    if (events_.on_close_requested && events_.on_close_requested()) return;
    windows_.destroy_window(*this);  // deletes this
}

void ChromiumWindow::set_size(int width, int height) {
    options_.width = width;
    options_.height = height;
    if (x_window && windows_.x11()) {
        windows_.x11()->resize(*x_window, width, height);
        windows_.x11()->flush();
    }
}

void ChromiumWindow::set_min_size(std::optional<WindowSize> size) {
    min_size_ = size;
    options_.min_width.reset();
    options_.min_height.reset();
    if (x_window && windows_.x11()) {
        windows_.x11()->set_min_size(*x_window, size ? size->width : 0, size ? size->height : 0);
        windows_.x11()->flush();
    }
}

void ChromiumWindow::set_always_on_top(bool on) {
    above_ = on;
    if (x_window && windows_.x11()) {
        windows_.x11()->set_above(*x_window, on);
        windows_.x11()->flush();
    }
}

void ChromiumWindow::set_title(const std::string& title) {
    options_.title = title;
    if (x_window && windows_.x11()) {
        windows_.x11()->set_title(*x_window, title);
        windows_.x11()->flush();
    }
}

void ChromiumWindow::set_resizable(bool on) {
    options_.resizable = on;
    if (x_window && windows_.x11()) {
        const WindowSize now = inner_size();
        windows_.x11()->set_resizable(*x_window, on, now.width, now.height);
        windows_.x11()->flush();
    }
}

void ChromiumWindow::set_zoom(double factor) {
    if (factor <= 0) return;
    zoom_ = factor;
    apply_zoom();
}

void ChromiumWindow::apply_zoom(bool new_session) {
    if (new_session) applied_zoom_ = 1.0;
    if (session_id.empty()) return;
    if (zoom_ == 1.0) {
        if (applied_zoom_ != 1.0)
            windows_.call("Emulation.clearDeviceMetricsOverride", json::object(), session_id);
        applied_zoom_ = 1.0;
        return;
    }
    // A zoom of the layout, as the browser's own zoom is: the page is laid out for a viewport of the
    // window's size divided by the factor (its innerWidth, its media queries) and drawn that much larger,
    // filling the window. The page's pinch scale would only magnify a layout made for the full width.
    const WindowSize view = inner_size();
    if (view.width <= 0 || view.height <= 0) return;
    if (applied_zoom_ == zoom_ && applied_view_.width == view.width && applied_view_.height == view.height)
        return;
    applied_zoom_ = zoom_;
    applied_view_ = view;
    windows_.call("Emulation.setDeviceMetricsOverride",
                  {{"width", std::lround(view.width / zoom_)},
                   {"height", std::lround(view.height / zoom_)},
                   {"deviceScaleFactor", zoom_},
                   {"mobile", false},
                   {"scale", zoom_},
                   // The view keeps the window's size, so the whole window takes the pointer; a view of the
                   // emulated size would leave the part beyond it deaf to clicks.
                   {"dontSetVisibleSize", true}},
                  session_id);
}

void ChromiumWindow::on_x_resized() {
    if (zoom_ != 1.0) apply_zoom();
}

void ChromiumWindow::start_dragging() {
    if (x_window && windows_.x11()) {
        windows_.x11()->begin_move(*x_window);
        windows_.x11()->flush();
    }
}

bool ChromiumWindow::is_maximized() const {
    return x_window && windows_.x11() &&
           windows_.x11()->has_state(*x_window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           windows_.x11()->has_state(*x_window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool ChromiumWindow::is_minimized() const {
    // A hidden window carries a hidden state for the browser's sake; it is hidden, not minimised.
    return visible_ && x_window && windows_.x11() && windows_.x11()->is_iconic(*x_window);
}

bool ChromiumWindow::is_focused() const {
    return x_window && windows_.x11() && windows_.x11()->is_active(*x_window);
}

std::string ChromiumWindow::title() const {
    if (x_window && windows_.x11()) {
        std::string t = windows_.x11()->title(*x_window);
        if (!t.empty()) return t;
    }
    return options_.title;
}

WindowSize ChromiumWindow::inner_size() const {
    if (x_window && windows_.x11())
        if (auto s = windows_.x11()->size(*x_window)) return {s->first, s->second};
    return {options_.width, options_.height};
}

WindowSize ChromiumWindow::outer_size() const {
    if (x_window && windows_.x11())
        if (auto s = windows_.x11()->outer_size(*x_window)) return {s->first, s->second};
    return inner_size();
}

void ChromiumWindow::evaluate_script(const std::string& script) {
    if (!options_.init_script) {
        if (!session_id.empty()) windows_.call("Runtime.evaluate", {{"expression", script}}, session_id);
        return;
    }
    // The program's pushes go to the program's own document only, in the context recorded for it: never to
    // whatever document stands in the window. Between documents they wait, a bounded number of them.
    if (!session_id.empty() && page_context && pending_pushes_.empty()) {
        windows_.call("Runtime.evaluate", page_context->evaluation(script), session_id);
        return;
    }
    if (pending_pushes_.size() >= kMaxPendingPushes) pending_pushes_.pop_front();
    pending_pushes_.push_back(script);
}

void ChromiumWindow::send_pending_pushes() {
    // One pipe, written in order: pushes reach the page in the order they were made.
    while (!session_id.empty() && page_context && !pending_pushes_.empty()) {
        windows_.call("Runtime.evaluate", page_context->evaluation(pending_pushes_.front()), session_id);
        pending_pushes_.pop_front();
    }
}

}  // namespace mv::platform::chromium
