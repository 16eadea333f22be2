/*
 * Translates the configured window entry into the options the web host takes, and brings the
 * existing main window back to the front. Both work without state of their own; the window is
 * found by its label.
 */
#include "shell/main_window.h"

#include <cmath>

#include "shell/browser_args.h"

namespace mv::shell {

namespace {

int pixels(double logical) {
    // Rounds halves away from zero: 799.5 becomes 800, where a plain cast would give 799.
    return static_cast<int>(std::lround(logical));
}

}  // namespace

platform::WebWindowOptions main_window_options(const manifest::WindowSettings& entry,
                                               bool hardware_acceleration, bool minimized,
                                               std::string init_script) {
    platform::WebWindowOptions o;
    o.label = entry.label;
    o.title = entry.title;
    o.url = std::string(kAppStartPage) + entry.url;
    o.width = pixels(entry.width);
    o.height = pixels(entry.height);
    // An absent minimum leaves the option at its own default.
    if (entry.minWidth) o.min_width = pixels(*entry.minWidth);
    if (entry.minHeight) o.min_height = pixels(*entry.minHeight);
    o.center = entry.center;
    o.decorations = entry.decorations;
    o.resizable = entry.resizable;
    // A minimized start overrides the entry; otherwise the entry decides.
    o.visible = minimized ? false : entry.visible;
    // A start at logon takes no focus, also where it shows its window minimised.
    o.focus = minimized ? false : entry.focus;
    o.browser_args = main_window_browser_args(entry.additionalBrowserArgs, hardware_acceleration);
    o.init_script = std::move(init_script);
    // The same prefix that `url` starts with, so the start page lies inside the bounds.
    o.confine_to = std::string(kAppStartPage);
    return o;
}

void show_main_window(platform::WebHost& host) {
    platform::WebWindow* main = host.find_window(kMainLabel);
    if (main == nullptr) return;
    main->unminimize();
    main->show();
    main->focus();
}

}  // namespace mv::shell
