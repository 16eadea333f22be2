#include "platform/linux/chromium_host.h"

#include <memory>

#include "platform/linux/chromium_host_parts.h"

namespace mv::platform::chromium {

Result<WebWindow*> ChromiumHost::create_window(const WebWindowOptions& options, WebWindowEvents events) {
    if (options.label.empty()) return fail("a window needs a label");
    if (windows_.contains(options.label))
        return fail("a window with the label `" + options.label + "` already exists");
    auto window = std::make_unique<ChromiumWindow>(*this, options, std::move(events));
    ChromiumWindow* raw = window.get();
    windows_.emplace(options.label, std::move(window));
    if (!devtools_) {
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
