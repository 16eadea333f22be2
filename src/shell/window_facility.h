#pragma once
// The facility commands of the page's own window, web views, the application and events.
#include "manifest/app_context.h"
#include "platform/web_window.h"
#include "shell/page_bridge.h"

namespace mv::shell {

// Sent to the main page when its window's size changes: {"width", "height"} in pixels.
inline constexpr char kWindowResizedEvent[] = "window:resized";

void register_window_facilities(PageBridge& bridge, platform::WebHost& host,
                                const manifest::AppContext& context);

// The events of a window created for a page (article windows): closing one closes it.
platform::WebWindowEvents plain_window_events();

}  // namespace mv::shell
