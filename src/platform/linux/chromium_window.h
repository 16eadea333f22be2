#pragma once
// A web window of the system Chromium: a page target of the browser, the browser's own window around it,
// and the X window the program drives for what the browser's protocol cannot do (decorations, icon, showing
// and hiding).
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <glib.h>

#include "platform/linux/first_navigation.h"
#include "platform/linux/page_context.h"
#include "platform/linux/x11_client_window.h"
#include "platform/web_window.h"

namespace mv::platform::chromium {

using Clock = std::chrono::steady_clock;

// The program's own dark background, the splash's: what a window shows before its page paints.
inline constexpr std::uint32_t kProgramBackground = 0x211e2b;

class ChromiumWindows;

class ChromiumWindow final : public WebWindow {
  public:
    ChromiumWindow(ChromiumWindows& windows, WebWindowOptions options, WebWindowEvents events)
        : windows_(windows),
          options_(std::move(options)),
          events_(std::move(events)),
          visible_(options_.visible) {
        current_url = options_.url;
    }
    ~ChromiumWindow() override {
        stop_waiting_for_start_page();
        stop_reveal_deadline();
    }
    ChromiumWindow(const ChromiumWindow&) = delete;
    ChromiumWindow& operator=(const ChromiumWindow&) = delete;

    const std::string& label() const override { return options_.label; }
    const WebWindowOptions& options() const { return options_; }
    WebWindowEvents& events() { return events_; }

    void show() override;
    void hide() override;
    void minimize() override;
    void unminimize() override;
    void focus() override;
    void toggle_maximize() override;
    void close() override;
    void set_size(int width, int height) override;
    void set_min_size(std::optional<WindowSize> size) override;
    void set_always_on_top(bool on) override;
    void set_title(const std::string& title) override;
    void set_resizable(bool on) override;
    void set_zoom(double factor) override;
    void start_dragging() override;
    bool is_visible() const override { return visible_; }
    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_focused() const override;
    std::string title() const override;
    WindowSize inner_size() const override;
    WindowSize outer_size() const override;
    double scale_factor() const override { return 1.0; }
    void evaluate_script(const std::string& script) override;

    // The browser side of the window.
    std::string target_id;
    std::string session_id;
    std::optional<int> browser_window_id;
    std::optional<XWindowId> x_window;
    // The script context of the top frame's document on the program's origin: the only caller the command
    // binding answers.
    std::optional<PageContext> page_context;
    std::string current_url;
    bool above_ = false;
    std::optional<WindowSize> min_size_;
    WindowSize last_size_;
    Clock::time_point last_navigation_request{};
    // The address the host itself sends this window to, until the browser says that navigation started: it
    // is not the page leaving of its own accord.
    std::string host_navigation;
    // The main window's way from its start page to the program's page, and whether the browser tells this
    // window's lifecycle events meanwhile.
    std::optional<FirstNavigation> first_navigation;
    bool lifecycle_events = false;

    // Stops waiting for the start page after `ms`; the one timer of the wait, replaced by the next.
    void wait_for_start_page(guint ms);
    bool waiting_for_start_page() const { return start_page_timer_ != 0; }
    void stop_waiting_for_start_page() {
        if (start_page_timer_ != 0) g_source_remove(start_page_timer_);
        start_page_timer_ = 0;
    }

    // Applies what the window should look like once its X window is known.
    void on_x_window(XWindowId w);
    // The X window's new size: the interface size is laid out for it again.
    void on_x_resized();
    // Lays the page out at the interface size for the window's present size; a new session of the window's
    // target starts without it.
    void apply_zoom(bool new_session = false);
    // The pushes made while the program's document was not there, once it is.
    void send_pending_pushes();

    // The main window's way onto the screen (chromium_window_reveal.cpp). Its X window, held off the screen
    // since the browser made it and before it is claimed.
    std::optional<XWindowId> made_window;
    void on_x_window_made(XWindowId w);
    // The held X window was drawn in.
    void on_drawn();
    // A first contentful paint in the window's top frame, of the document the browser's `loader` loads.
    void on_first_paint(const std::string& loader);
    // The window leaves its start page for the program's page, which the browser loads with `loader` once
    // it answers.
    void navigating_to_page();
    void on_page_loader(const std::string& loader);
    // A new session of the window's target: nothing of the old one's documents is awaited.
    void reset_reveal();

    // When the top document left the program's origin and the host brought the page back: a page that
    // cannot be brought back is not sent back in a loop.
    std::deque<Clock::time_point> returns;
    // Its returns spent, the window shows the splash until it may go back (only the host sends it there).
    bool resting_on_start_page = false;

  private:
    std::optional<XWindowId> held_window() const;
    void reveal_if_painted();
    void reveal();
    void start_reveal_deadline();
    void stop_reveal_deadline();
    void end_lifecycle_events();

    ChromiumWindows& windows_;
    WebWindowOptions options_;
    WebWindowEvents events_;
    bool visible_;
    unsigned start_page_timer_ = 0;
    unsigned reveal_timer_ = 0;
    // Whether the held window waits for the program's page to paint, the loader of that page and the
    // loader of the last document that painted.
    bool awaiting_page_ = false;
    bool start_page_painted_ = false;
    std::string page_loader_;
    std::string painted_loader_;
    double zoom_ = 1.0;
    // The factor the page is laid out at now and the window size it was laid out for.
    double applied_zoom_ = 1.0;
    WindowSize applied_view_;
    static constexpr std::size_t kMaxPendingPushes = 256;
    std::deque<std::string> pending_pushes_;
};

}  // namespace mv::platform::chromium
