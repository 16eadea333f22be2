#pragma once
// Web windows on GTK 3 with WebKitGTK: one web context for the process, the "app" scheme served by the
// shell, one GtkWindow per web view.
#include <map>
#include <memory>

#include "platform/web_window.h"

namespace mv::platform {

std::unique_ptr<WebHost> make_webkit_host();

}  // namespace mv::platform
