#pragma once
// A window description as the shell's webview facility reads it (the same keys, in record order).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mv::manifest {

struct WindowSettings {
    std::string label;
    bool create = true;
    std::string url;
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    bool noRedirectionBitmap = false;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    bool incognito = false;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    bool javascriptDisabled = false;
    bool generalAutofillEnabled = true;

    nlohmann::ordered_json to_json() const;
};

}  // namespace mv::manifest
