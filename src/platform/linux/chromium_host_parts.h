#pragma once
// The host behind make_chromium_host: a composition of objects that each own what they hold and hear of the
// others only through what they are handed at construction:
//   ChromiumBrowser   (chromium_browser.h)   the browser process and its debugging pipe, its start, stop
//                                            and restarts
//   ChromiumWindows   (chromium_windows.h)   the windows, their X windows, and the way back to the
//                                            program's page for a window that left it
//   ChromiumTargets   (chromium_targets.h)   page targets, their sessions and the browser's events about them
//   ChromiumAssets    (chromium_assets.h)    requests for the program's origin, answered inside the program
//   ChromiumCommands  (chromium_commands.h)  the command binding, the command bodies that come as files, and
//                                            the downloads that carry them
// The objects reach the browser only through its pipe (chromium_browser_pipe.h); the host alone starts and
// stops it, and hands each of the browser's events to the object it is about.
#include <string>

#include "platform/linux/chromium_assets.h"
#include "platform/linux/chromium_browser.h"
#include "platform/linux/chromium_commands.h"
#include "platform/linux/chromium_host.h"
#include "platform/linux/chromium_host_log.h"
#include "platform/linux/chromium_targets.h"
#include "platform/linux/chromium_window.h"
#include "platform/linux/chromium_windows.h"
#include "platform/linux/devtools_calls.h"
#include "platform/web_window.h"

namespace mv::platform::chromium {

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
    Status start_browser(const ChromiumWindow& main);
    void stop_browser();
    // What belonged to a browser that failed goes, and the main window starts the next one.
    Status restart_browser();
    // Each of the browser's events to the object it is about.
    void on_event(const DevToolsEvent& event);

    HostLog log_;
    ChromiumBrowser browser_;
    ChromiumWindows windows_;
    ChromiumTargets targets_;
    ChromiumAssets assets_;
    ChromiumCommands commands_;
};

}  // namespace mv::platform::chromium
