#pragma once
// The setup step: runs once on the main thread when the shell is ready.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "manifest/app_context.h"
#include "platform/tray.h"
#include "platform/web_window.h"
#include "shell/main_window_away.h"
#include "shell/page_bridge.h"

namespace mv::shell {

struct SetupInputs {
    const std::vector<std::string>& args;
    const manifest::AppContext& context;
    platform::WebHost& host;
    PageBridge& bridge;
    std::function<Result<std::unique_ptr<platform::TrayIcon>>(platform::TrayOptions, platform::TrayHandlers)>
        make_tray;
    // Registers one deep-link scheme with the system for this user.
    std::function<Status(const std::string& scheme)> register_scheme;
    std::function<void(int code)> quit;
};

// The tray the setup step made, and what puts the main window away, kept for the life of the process.
struct SetupResult {
    std::unique_ptr<MainWindowAway> away;
    std::unique_ptr<platform::TrayIcon> tray;
};

// Creates the main window (hidden on a minimized start), registers the deep-link schemes, creates the
// tray; an error is fatal for the start.
Result<SetupResult> setup_app(const SetupInputs& in);

}  // namespace mv::shell
