#pragma once
// The main window: its options from the configuration entry "main", and the pieces that keep the program
// alive in the background (close hides it, a second start or the tray shows it again).
#include <optional>
#include <string>
#include <vector>

#include "manifest/window_settings.h"
#include "platform/web_window.h"

namespace mv::shell {

inline constexpr char kMainLabel[] = "main";
inline constexpr char kAppStartPage[] = "http://app.localhost/";

// The window as the setup step creates it: the entry's size, minimum size, title and frame; the browser
// arguments chosen by the acceleration setting; hidden on a minimized start; the bridge's init script.
platform::WebWindowOptions main_window_options(const manifest::WindowSettings& entry,
                                               bool hardware_acceleration, bool minimized,
                                               std::string init_script);

// Unminimizes, shows and focuses the window "main"; nothing when there is none.
void show_main_window(platform::WebHost& host);

}  // namespace mv::shell
