#pragma once
// Web windows on the system Chromium: one browser process tree driven over its debugging pipe, the
// program's own origin served through request interception, and the browser's app window as the main
// window.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/icon.h"
#include "platform/web_window.h"

namespace mv::platform {

// The program's own origin: its pages and its command endpoint below it, answered inside the program and
// never on the network. A ".localhost" host is a secure context for the browser.
inline constexpr char kLocalOrigin[] = "http://app.localhost";

struct ChromiumHostOptions {
    std::filesystem::path user_data_dir;
    std::string executable;  // empty: the system's
    bool as_root = false;
    std::optional<RgbaImage> icon;
    // The program's logo (PNG) for the still splash the window shows while the first page loads.
    std::string splash_logo_png;
    // Log lines of the page engine: level ("info", "warn", "error") and text.
    std::function<void(std::string_view level, std::string_view text)> log;
    // Called when the browser cannot be kept running (three failures within a minute).
    std::function<void()> give_up;
};

std::unique_ptr<WebHost> make_chromium_host(ChromiumHostOptions options);

}  // namespace mv::platform
