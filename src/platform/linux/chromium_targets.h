#pragma once
// The browser's page targets and their sessions: which window each target is, the session set up for it
// when the browser attaches to it, the frames of other sites inside it, and the targets no window of the
// program's asked for. The browser's events about targets and their pages come here.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_browser_pipe.h"
#include "platform/linux/chromium_host_log.h"
#include "platform/linux/chromium_window.h"
#include "platform/linux/chromium_windows.h"
#include "platform/linux/devtools_calls.h"

namespace mv::platform::chromium {

class ChromiumTargets {
  public:
    ChromiumTargets(BrowserPipe& browser, ChromiumWindows& windows, const HostLog& log)
        : browser_(browser), windows_(windows), log_(log) {}

    // An article window: a target of its own in a new browser window.
    void open_article(ChromiumWindow& window);
    void on_event(const DevToolsEvent& event);
    ChromiumWindow* window_of_session(const std::string& session) const;
    ChromiumWindow* window_of_target(const std::string& target) const;
    // The browser that held the targets went.
    void forget_browser() { unclaimed_targets_.clear(); }

  private:
    void on_attached(const json& params);
    void set_up_session(ChromiumWindow& window);
    // A frame target of another site inside a window: the key guard, before it runs.
    void guard_frame(const std::string& session);
    // Whether a window still waits to learn its target (an article whose creation has not answered).
    bool awaiting_target() const;
    // A page target that is no window of the program's is closed at once.
    void close_stray_target(const std::string& target, const std::string& session);
    // Once no window waits for its target, the page targets held for one are closed.
    void settle_unclaimed_targets();
    void on_context_event(ChromiumWindow& window, const std::string& method, const json& params);
    void on_target_gone(const std::string& target_id);
    void call(const std::string& method, const json& params, const std::string& session = {},
              DevToolsAnswer done = {}) {
        browser_.call(method, params, session, std::move(done));
    }
    void log(std::string_view level, const std::string& text) { log_(level, text); }

    BrowserPipe& browser_;
    ChromiumWindows& windows_;
    const HostLog& log_;
    std::map<std::string, json> unclaimed_targets_;  // attached before their window learnt its target id
};

}  // namespace mv::platform::chromium
