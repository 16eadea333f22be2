#include "platform/linux/chromium_host.h"

#include <filesystem>
#include <memory>
#include <vector>

#include <glib.h>

#include "platform/linux/chromium_host_parts.h"

namespace mv::platform::chromium {

ChromiumHost::ChromiumHost(ChromiumHostOptions options)
    : options_(std::move(options)),
      log_(std::move(options_.log)),
      browser_(BrowserSetup{options_.user_data_dir, options_.executable, options_.as_root}, log_,
               BrowserEvents{[this](const DevToolsEvent& e) { on_event(e); },
                             [this](const DevToolsEvent& cut) {
                                 on_binding_too_large(window_of_session(cut.session_id), cut.session_id,
                                                      cut.params);
                             },
                             [this] { stop_browser(); }, [this] { return restart_browser(); },
                             std::move(options_.give_up)}) {}

Status ChromiumHost::start_browser(const ChromiumWindow& main) {
    if (!x11_) {
        x11_ = X11Session::open();
        if (!x11_)
            return fail("cannot open display: " +
                        std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
        x11_->set_handlers(
            [this](XWindowId w, int, int) {
                for (auto& [label, window] : windows_)
                    if (window->x_window == w) window->on_x_resized();
            },
            {});
        x11_->set_drawn_handler([this](XWindowId w) {
            for (auto& [label, window] : windows_)
                if (window->x_window == w || window->made_window == w) window->on_drawn();
        });
        // The app window is the program's before the window manager first takes it: its frame and title,
        // not the browser's for the moment until the program finds it among the managed windows; and nothing
        // of it on the screen until a page painted in it (chromium_window_reveal.cpp).
        x11_->watch_new_windows([this](XWindowId w, pid_t owner, const std::string& instance) {
            const auto app = windows_.find("main");
            if (!browser_.pid() || owner != *browser_.pid() || instance != kStartPageHost ||
                app == windows_.end() || app->second->x_window)
                return;
            const WebWindowOptions& o = app->second->options();
            x11_->set_early_look(w, o.decorations, o.title);
            if (options_.icon) x11_->set_icon(w, *options_.icon);
            x11_->set_background(w, kProgramBackground);
            if (x11_->hold(w)) app->second->on_x_window_made(w);
            x11_->flush();
        });
    }
    if (Status s = browser_.prepare_profile(); !s) return s;
    // What a browser before this one left half-saved is of no use to anyone.
    bodies_dir_ = options_.user_data_dir / "page-bodies";
    std::error_code ec;
    std::filesystem::remove_all(bodies_dir_, ec);
    std::filesystem::create_directories(bodies_dir_, ec);
    std::filesystem::permissions(bodies_dir_, std::filesystem::perms::owner_all, ec);
    if (ec) return fail("cannot create " + bodies_dir_.string() + ": " + ec.message());
    start_page_html_ = start_page_html(options_.splash_logo_png);
    return browser_.start(main.options());
}

void ChromiumHost::stop_browser() {
    if (search_source_ != 0) g_source_remove(search_source_);
    search_source_ = 0;
    drop_file_bodies();
    browser_.stop();
}

Status ChromiumHost::restart_browser() {
    claimed_x_windows_.clear();
    unclaimed_targets_.clear();
    drop_file_bodies();
    // Article windows belonged to the browser that went; the main window comes back.
    std::vector<ChromiumWindow*> articles;
    ChromiumWindow* main = nullptr;
    for (auto& [label, w] : windows_) {
        w->target_id.clear();
        w->session_id.clear();
        w->x_window.reset();
        w->made_window.reset();
        w->browser_window_id.reset();
        (label == "main" ? main : articles.emplace_back()) = w.get();
    }
    for (ChromiumWindow* w : articles)
        destroy_window(*w);
    if (main == nullptr) return {};
    return start_browser(*main);
}

Result<WebWindow*> ChromiumHost::create_window(const WebWindowOptions& options, WebWindowEvents events) {
    if (options.label.empty()) return fail("a window needs a label");
    if (windows_.contains(options.label))
        return fail("a window with the label `" + options.label + "` already exists");
    auto window = std::make_unique<ChromiumWindow>(*this, options, std::move(events));
    ChromiumWindow* raw = window.get();
    windows_.emplace(options.label, std::move(window));
    if (!browser_.running()) {
        // The first window is the browser's app window: the browser starts with it.
        if (Status s = start_browser(*raw); !s) {
            windows_.erase(options.label);
            return fail(s.error());
        }
    } else {
        open_article(*raw);
    }
    return static_cast<WebWindow*>(raw);
}

void ChromiumHost::destroy_window(ChromiumWindow& window) {
    const std::string label = window.label();
    if (!window.target_id.empty()) call("Target.closeTarget", {{"targetId", window.target_id}});
    if (window.x_window) claimed_x_windows_.erase(*window.x_window);
    auto events = std::move(window.events());
    windows_.erase(label);
    if (events.on_ready) events.on_ready(fail("the window closed before it opened"));
    if (events.on_destroyed) events.on_destroyed();
}

}  // namespace mv::platform::chromium

namespace mv::platform {

std::unique_ptr<WebHost> make_chromium_host(ChromiumHostOptions options) {
    if (options.executable.empty()) options.executable = chromium_executable();
    return std::make_unique<chromium::ChromiumHost>(std::move(options));
}

}  // namespace mv::platform
