/*
 * Joins the parts of the browser host and passes control between them. A new window is registered
 * first; it then starts the browser, or opens in the one already running. Browser events arrive in
 * on_event, which hands each to the assets, the commands or the targets by its method name. The
 * stop and restart callbacks given to browser_ lead back here, so that what the other parts hold
 * for a browser is let go along with it.
 */
#include "platform/linux/chromium_host.h"

#include <memory>

#include "platform/linux/chromium_host_parts.h"

namespace mv::platform::chromium {

// The callbacks use parts listed after browser_, so none may run before construction ends. The
// user data folder is copied, not moved, because commands_ takes it again further down.
ChromiumHost::ChromiumHost(ChromiumHostOptions options)
    : log_(std::move(options.log)),
      browser_(BrowserSetup{options.user_data_dir, options.executable, options.as_root}, log_,
               BrowserEvents{[this](const DevToolsEvent& e) { on_event(e); },
                             [this](const DevToolsEvent& cut) {
                                 commands_.on_binding_too_large(targets_.window_of_session(cut.session_id),
                                                                cut.session_id, cut.params);
                             },
                             [this] { stop_browser(); }, [this] { return restart_browser(); },
                             std::move(options.give_up)}),
      windows_(std::move(options.icon), browser_, log_),
      targets_(browser_, windows_, log_),
      assets_(std::move(options.splash_logo_png), browser_),
      commands_(options.user_data_dir, browser_, windows_, assets_, log_) {}

Status ChromiumHost::start_browser(const ChromiumWindow& main) {
    if (Status s = windows_.open_display(); !s) return s;
    if (Status s = browser_.prepare_profile(); !s) return s;
    // Must come before the start: it empties the folder that the new browser will save bodies
    // into.
    if (Status s = commands_.prepare_body_folder(); !s) return s;
    assets_.prepare_start_page();
    return browser_.start(main.options());
}

void ChromiumHost::stop_browser() {
    windows_.stop_search();
    // Also removes the bodies' timers, so none fires later to answer a page of the stopped
    // browser.
    commands_.drop_file_bodies();
    browser_.stop();
}

Status ChromiumHost::restart_browser() {
    targets_.forget_browser();
    commands_.drop_file_bodies();
    ChromiumWindow* main = windows_.forget_browser();
    // Without a main window there are no options to start a browser with, and that counts as
    // success.
    if (main == nullptr) return {};
    return start_browser(*main);
}

void ChromiumHost::on_event(const DevToolsEvent& e) {
    const json& p = e.params;
    if (e.method == "Fetch.requestPaused") {
        // The whole browser's interception (no session) covers the start page's origin alone.
        if (e.session_id.empty())
            assets_.on_start_page_request(p);
        else
            assets_.on_request_paused(targets_.window_of_session(e.session_id), e.session_id, p);
    } else if (e.method == "Runtime.bindingCalled") {
        // The window may be null for a session that matches none; commands_ refuses such a call.
        commands_.on_binding_called(targets_.window_of_session(e.session_id), e.session_id, p);
    } else if (e.method == "Browser.downloadWillBegin") {
        // Has to be handled before the progress events of the same download, which are looked up
        // by the guid recorded here.
        commands_.on_download_begins(p);
    } else if (e.method == "Browser.downloadProgress") {
        commands_.on_download_progress(p);
    } else {
        targets_.on_event(e);
    }
}

Result<WebWindow*> ChromiumHost::create_window(const WebWindowOptions& options, WebWindowEvents events) {
    auto made = windows_.add(options, std::move(events));
    if (!made) return fail(made.error());
    ChromiumWindow* window = *made;
    if (!browser_.running()) {
        // The first window is the browser's app window: the browser starts with it.
        if (Status s = start_browser(*window); !s) {
            // Undoes the add above, so a failed start leaves no unopened window registered.
            // `window` must not be used after this.
            windows_.remove_unopened(options.label);
            return fail(s.error());
        }
    } else {
        targets_.open_article(*window);
    }
    return static_cast<WebWindow*>(window);
}

}  // namespace mv::platform::chromium

namespace mv::platform {

// An empty executable means the caller leaves the choice of browser to chromium_executable().
std::unique_ptr<WebHost> make_chromium_host(ChromiumHostOptions options) {
    if (options.executable.empty()) options.executable = chromium_executable();
    return std::make_unique<chromium::ChromiumHost>(std::move(options));
}

}  // namespace mv::platform
