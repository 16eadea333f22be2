#pragma once
// When the main window leaves its start page for the program's page. The browser opens the window on a
// still splash; navigating away before that splash is on the screen costs its paint, and the window then
// shows nothing until the program's page paints, a few hundred milliseconds later. So the navigation waits
// for the init script to be in place and for the splash to be shown, unless the window cannot show it (it
// starts hidden) or the splash is slower than a deadline; the host keeps the time.

namespace mv::platform {

class FirstNavigation {
  public:
    explicit FirstNavigation(bool wait_for_paint) : painted_(!wait_for_paint) {}

    // Each answers whether the navigation is to leave now: true once at most, whatever the order of calls.
    bool script_ready() {
        script_ = true;
        return leave();
    }
    // The start page is on the screen, or the host stopped waiting for it.
    bool start_page_shown() {
        painted_ = true;
        return leave();
    }

    // Whether the host still listens for the start page's paint.
    bool waiting_for_paint() const { return !painted_ && !left_; }
    // Whether the navigation has left.
    bool left() const { return left_; }

  private:
    bool leave() {
        if (left_ || !script_ || !painted_) return false;
        left_ = true;
        return true;
    }

    bool script_ = false;
    bool painted_;
    bool left_ = false;
};

}  // namespace mv::platform
