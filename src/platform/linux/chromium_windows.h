#pragma once
// The host's windows, by label, and the X windows of the browser they drive: the display they are on, which
// X window is whose, and the way back to the program's page for a window that left it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/icon.h"
#include "platform/linux/chromium_browser_pipe.h"
#include "platform/linux/chromium_host_log.h"
#include "platform/linux/chromium_window.h"
#include "platform/linux/x11_client_window.h"

namespace mv::platform::chromium {

class ChromiumWindows {
  public:
    ChromiumWindows(std::optional<RgbaImage> icon, BrowserPipe& browser, const HostLog& log)
        : icon_(std::move(icon)), browser_(browser), log_(log) {}
    ~ChromiumWindows();
    ChromiumWindows(const ChromiumWindows&) = delete;
    ChromiumWindows& operator=(const ChromiumWindows&) = delete;

    // The display the windows are on, opened with the first browser.
    Status open_display();
    X11Session* x11() { return x11_.get(); }
    const std::optional<RgbaImage>& icon() const { return icon_; }

    // A new window, not yet open in the browser.
    Result<ChromiumWindow*> add(const WebWindowOptions& options, WebWindowEvents events);
    // A window that never opened goes without a word to its events.
    void remove_unopened(const std::string& label) { windows_.erase(label); }
    // The window goes, its target closed; its events hear it.
    void destroy_window(ChromiumWindow& window);
    ChromiumWindow* find(const std::string& label) {
        const auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    // The first window, in label order, that `match` takes.
    ChromiumWindow* first_where(const std::function<bool(const ChromiumWindow&)>& match) const {
        for (const auto& [label, w] : windows_)
            if (match(*w)) return w.get();
        return nullptr;
    }
    // After the browser went: no window has its side of the browser any longer, the article windows go,
    // and the main window (if any) is what the next browser starts with.
    ChromiumWindow* forget_browser();

    // Claims the browser's new X windows for the windows that wait for one, polling until none waits.
    void search_x_window();
    void stop_search();

    // The main window leaves its start page for the program's page.
    void leave_start_page(ChromiumWindow& window);
    // A dialog the page opened: the close guard's ask is answered here.
    void on_dialog(ChromiumWindow& window, const json& params);
    // The top document of a confined window that is not the program's page is sent back to it.
    void on_frame_navigated(ChromiumWindow& window, const json& params);

    // For the windows themselves.
    void call(const std::string& method, const json& params, const std::string& session = {},
              DevToolsAnswer done = {}) {
        browser_.call(method, params, session, std::move(done));
    }
    void log(std::string_view level, const std::string& text) { log_(level, text); }

  private:
    // Sends the window back to the program's page, a bounded number of times.
    void send_back(ChromiumWindow& window);
    // A window whose returns are spent shows the program's splash until it may go back again.
    void rest_on_start_page(ChromiumWindow& window);
    // A navigation of the window's return or rest that the browser did not start, tried again shortly.
    void retry_return(const std::string& label, const std::string& what);

    std::optional<RgbaImage> icon_;
    BrowserPipe& browser_;
    const HostLog& log_;
    std::map<std::string, std::unique_ptr<ChromiumWindow>> windows_;
    std::unique_ptr<X11Session> x11_;
    std::set<XWindowId> claimed_x_windows_;
    unsigned search_source_ = 0;
    int search_ticks_ = 0;
    unsigned retry_timer_ = 0;  // a return to the program's page tried again
    unsigned rest_timer_ = 0;   // the end of a window's rest on the splash
};

}  // namespace mv::platform::chromium
