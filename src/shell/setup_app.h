#pragma once
// The setup step: runs once on the main thread when the shell is ready.
#include <string>
#include <vector>

#include "common/result.h"
#include "manifest/app_context.h"
#include "platform/web_window.h"
#include "shell/page_bridge.h"

namespace mv::shell {

struct SetupInputs {
    const std::vector<std::string>& args;
    const manifest::AppContext& context;
    platform::WebHost& host;
    PageBridge& bridge;
};

// Creates the main window (hidden on a minimized start), registers the deep-link schemes, creates the
// tray; an error is fatal for the start.
Status setup_app(const SetupInputs& in);

}  // namespace mv::shell
