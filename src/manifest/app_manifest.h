#pragma once
// The configuration the program carries built in. Nothing at run time changes it.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/window_settings.h"

namespace mv::manifest {

// The main window's browser arguments, exactly as given to the browser engine (488 characters).
inline constexpr char kBrowserArguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,WebRtcScreenshareSwEncoding,"
    "CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,AllowAggressiveThrottlingWithWebSocket,"
    "UseEcoQoSForBackgroundProcess,HardwareMediaKeyHandling,MediaSessionService "
    "--autoplay-policy=no-user-gesture-required --enable-gpu-rasterization --enable-zero-copy "
    "--force_high_performance_gpu --disable-renderer-backgrounding --disable-background-timer-throttling "
    "--disable-backgrounding-occluded-windows";

struct BuildSettings {
    std::string devUrl;
    std::string frontendDist;
};

struct SecuritySettings {
    std::string csp;
    bool freezePrototype = false;
    bool assetProtocolEnabled = false;
};

struct AppManifest {
    std::string productName;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    BuildSettings build;
    std::vector<std::string> icons;
    // Facility name to its settings: "deep-link", then "updater".
    nlohmann::ordered_json plugins;

    // The first window entry labelled exactly `label`, or null.
    const WindowSettings* window(const std::string& label) const;
    std::vector<std::string> deep_link_schemes() const;
    std::string updater_pubkey() const;
};

// The content security policy for a service origin ("https://host[:port]").
std::string content_security_policy(const std::string& service_origin);

// The built-in manifest, built in its fixed order.
AppManifest build_manifest();

}  // namespace mv::manifest
