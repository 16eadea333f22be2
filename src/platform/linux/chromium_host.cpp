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
                                 on_binding_too_large(targets_.window_of_session(cut.session_id),
                                                      cut.session_id, cut.params);
                             },
                             [this] { stop_browser(); }, [this] { return restart_browser(); },
                             std::move(options_.give_up)}),
      windows_(options_.icon, browser_, log_),
      targets_(browser_, windows_, log_),
      assets_(options_.splash_logo_png, browser_) {}

Status ChromiumHost::start_browser(const ChromiumWindow& main) {
    if (Status s = windows_.open_display(); !s) return s;
    if (Status s = browser_.prepare_profile(); !s) return s;
    // What a browser before this one left half-saved is of no use to anyone.
    bodies_dir_ = options_.user_data_dir / "page-bodies";
    std::error_code ec;
    std::filesystem::remove_all(bodies_dir_, ec);
    std::filesystem::create_directories(bodies_dir_, ec);
    std::filesystem::permissions(bodies_dir_, std::filesystem::perms::owner_all, ec);
    if (ec) return fail("cannot create " + bodies_dir_.string() + ": " + ec.message());
    assets_.prepare_start_page();
    return browser_.start(main.options());
}

void ChromiumHost::stop_browser() {
    windows_.stop_search();
    drop_file_bodies();
    browser_.stop();
}

Status ChromiumHost::restart_browser() {
    targets_.forget_browser();
    drop_file_bodies();
    ChromiumWindow* main = windows_.forget_browser();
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
        on_binding_called(targets_.window_of_session(e.session_id), e.session_id, p);
    } else if (e.method == "Browser.downloadWillBegin") {
        on_download_begins(p);
    } else if (e.method == "Browser.downloadProgress") {
        on_download_progress(p);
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

std::unique_ptr<WebHost> make_chromium_host(ChromiumHostOptions options) {
    if (options.executable.empty()) options.executable = chromium_executable();
    return std::make_unique<chromium::ChromiumHost>(std::move(options));
}

}  // namespace mv::platform
