#pragma once
// The host behind make_chromium_host: one browser process tree and its debugging pipe, the page targets
// and their sessions, the program's origin served by intercepting its requests, the command binding with
// the bodies that come as files, and the windows. Each of those lives in a file of its own:
//   chromium_browser.cpp   the browser process, its start, stop and restarts
//   chromium_targets.cpp   targets, their sessions and the events the browser sends about them
//   chromium_assets.cpp    requests for the program's origin, answered inside the program
//   chromium_commands.cpp  the command binding and the command bodies that come as files
//   chromium_window.cpp    the windows and their X windows
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/chromium_assets.h"
#include "platform/linux/chromium_binding.h"
#include "platform/linux/chromium_browser.h"
#include "platform/linux/chromium_host.h"
#include "platform/linux/chromium_host_log.h"
#include "platform/linux/chromium_launch.h"
#include "platform/linux/chromium_targets.h"
#include "platform/linux/chromium_window.h"
#include "platform/linux/chromium_windows.h"
#include "platform/linux/log_throttle.h"

namespace mv::platform::chromium {

using json = nlohmann::json;

class ChromiumHost final : public WebHost {
  public:
    explicit ChromiumHost(ChromiumHostOptions options);
    ~ChromiumHost() override { stop_browser(); }
    void shut_down() override { stop_browser(); }

    Status serve_app_scheme(SchemeHandler handler) override { return assets_.serve(std::move(handler)); }
    Result<WebWindow*> create_window(const WebWindowOptions& options, WebWindowEvents events) override;
    void check_heads_with(HeadCheck check) override { assets_.check_heads_with(std::move(check)); }
    WebWindow* find_window(const std::string& label) override { return windows_.find(label); }

  private:
    void call(const std::string& method, const json& params, const std::string& session = {},
              DevToolsAnswer done = {}) {
        browser_.call(method, params, session, std::move(done));
    }
    void log(std::string_view level, const std::string& text) { log_(level, text); }
    Status start_browser(const ChromiumWindow& main);
    void stop_browser();
    // What belonged to a browser that failed goes, and the main window starts the next one.
    Status restart_browser();
    // Each of the browser's events to the object it is about.
    void on_event(const DevToolsEvent& event);
    void on_binding_called(ChromiumWindow* window, const std::string& session, const json& params);
    // A binding call above the size the browser's pipe is read at, its payload cut: answered with an error.
    void on_binding_too_large(ChromiumWindow* window, const std::string& session, const json& cut);
    // Whether a binding call comes from the main window's own document; a refused one is logged.
    bool from_main_page(const ChromiumWindow* window, const json& params);
    // A refusal that a page can cause by the thousand: each kind logged once per interval.
    void log_refusal(const char* kind, const std::string& detail = {});
    // A command's answer goes to the document that called, in the script context it called from: never to
    // a document that stands in the window since.
    void dispatch(WebRequest request, const std::string& session, long long context, std::uint64_t id);
    void answer_page(const std::string& session, long long context, std::uint64_t id,
                     const WebResponse& response);
    // Whether a body announced as a file may be waited for; a refused one is answered (or dropped) here.
    bool admit_file_body(const std::string& session, long long context, const BindingCall& call);
    void wait_for_file_body(const std::string& session, long long context, BindingCall call);
    void on_download_begins(const json& params);
    void on_download_progress(const json& params);
    void expire_file_body(std::uint64_t id);
    void end_file_body(std::uint64_t id);
    void drop_file_bodies();
    void settle_download_place(std::function<void()> then = {});

    ChromiumHostOptions options_;
    HostLog log_;
    ChromiumBrowser browser_;
    ChromiumWindows windows_;
    ChromiumTargets targets_;
    ChromiumAssets assets_;
    std::map<std::string, LogThrottle> refusals_;  // by the refusal's kind
    // Command bodies on their way as files, by call id, and the downloads that carry them.
    struct FileBody {
        ChromiumHost* host = nullptr;
        std::uint64_t id = 0;
        WebRequest request;
        std::string session;
        long long context = 0;
        std::string guid;    // empty until its download begins
        unsigned timer = 0;  // removed before the body goes, so it may point at it
        std::size_t size = 0;
        std::vector<std::uint8_t> room;  // made ready for the bytes while the browser saves them
    };
    std::map<std::uint64_t, FileBody> file_bodies_;
    std::map<std::string, std::uint64_t> body_downloads_;  // download guid -> call id
    std::map<std::string, std::string> other_downloads_;   // the person's own: guid -> the page's name for it
    std::filesystem::path bodies_dir_;
    bool saving_here_ = false;
};

}  // namespace mv::platform::chromium
