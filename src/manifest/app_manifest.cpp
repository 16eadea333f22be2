/*
 * Builds the program's configuration from constants and reads a few settings back out of it. The
 * security policy and the updater's endpoint both derive from SERVICE_ORIGIN. The accessors for
 * link schemes and the updater key rely on the JSON shape that build_manifest writes, so the two
 * sides have to change together.
 */
#include "manifest/app_manifest.h"

#include "common/version.h"
#include "manifest/build_config.h"

namespace mv::manifest {

namespace {

// "https://host:port" → "host:port".
std::string host_of(const std::string& origin) {
    // An origin without a scheme is read from its start, and a path is dropped: "host:1/a" gives
    // "host:1".
    const auto scheme_end = origin.find("://");
    std::string rest = scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 3);
    if (const auto slash = rest.find('/'); slash != std::string::npos) rest.resize(slash);
    return rest;
}

WindowSettings main_window() {
    WindowSettings w;
    w.label = "main";
    w.create = false;
    w.url = "index.html";
    w.dragDropEnabled = true;
    w.center = true;
    w.width = 1280;
    w.height = 800;
    w.minWidth = 940;
    w.minHeight = 600;
    w.title = "Mirevalta";
    w.visible = true;
    w.decorations = false;
    w.additionalBrowserArgs = kBrowserArguments;
    w.shadow = true;
    w.useHttpsScheme = false;
    w.generalAutofillEnabled = true;
    return w;
}

}  // namespace

// The pointer leads into the windows vector, so it must not be kept past a change to that vector
// or the end of the manifest.
const WindowSettings* AppManifest::window(const std::string& label) const {
    for (const auto& w : windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

std::vector<std::string> AppManifest::deep_link_schemes() const {
    // Each at() throws if its key is missing, so this needs a manifest that has the "deep-link"
    // entry.
    return plugins.at("deep-link").at("desktop").at("schemes").get<std::vector<std::string>>();
}

std::string AppManifest::updater_pubkey() const {
    return plugins.at("updater").at("pubkey").get<std::string>();
}

std::string content_security_policy(const std::string& service_origin) {
    const bool secure = service_origin.rfind("https://", 0) == 0;
    // The socket scheme follows the service's: https pairs with wss, and everything else with ws.
    const std::string socket = (secure ? "wss://" : "ws://") + host_of(service_origin);
    // Avatars, news pictures and Bip sounds are served by the service itself. Over https the "https:" source
    // already covers it; a plain-http service (a local build's loopback one) is named alone, so no other
    // http origin gets in.
    const std::string own = secure || service_origin.empty() ? std::string() : " " + service_origin;
    // The service and its socket are listed by name because 'self' covers just the page's own
    // origin. The variable own brings its leading space with it, so an empty one leaves its
    // directive intact. Fetch directives not listed, such as font-src, fall back to default-src,
    // and 'wasm-unsafe-eval' lets WebAssembly compile without allowing eval of script text.
    return "default-src 'self'; "
           "connect-src 'self' " +
           service_origin + " " + socket +
           " ipc: http://ipc.localhost; "
           "img-src 'self' https: data: blob:" +
           own +
           "; "
           "media-src 'self' https: blob: mediastream:" +
           own +
           "; "
           "style-src 'self' 'unsafe-inline'; "
           "script-src 'self' 'wasm-unsafe-eval'; "
           "worker-src 'self' blob:; "
           "frame-src https://www.youtube-nocookie.com https://www.youtube.com https://player.twitch.tv "
           "https://clips.twitch.tv";
}

AppManifest build_manifest() {
    AppManifest m;
    m.productName = "Mirevalta";
    m.version = APP_VERSION;
    m.identifier = "app.mirevalta.desktop";
    m.windows.push_back(main_window());
    m.security.csp = content_security_policy(SERVICE_ORIGIN);
    m.security.freezePrototype = false;
    m.security.assetProtocolEnabled = false;
    m.build.devUrl = "http://localhost:1420";
    m.build.frontendDist = "../dist";
    m.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    // In these brace lists, pairs that start with a string become objects, while a list holding
    // one string becomes an array. The innermost braces thus give ["mirevalta"], which
    // deep_link_schemes reads as a vector.
    m.plugins["deep-link"] = {{"desktop", {{"schemes", {"mirevalta"}}}}};
    m.plugins["updater"] = {{"endpoints", {std::string(SERVICE_ORIGIN) + "/desktop/latest.json"}},
                            {"pubkey", UPDATER_PUBKEY},
                            {"windows", {{"installMode", "passive"}}}};
    return m;
}

}  // namespace mv::manifest
