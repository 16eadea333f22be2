#pragma once
// A window description as the shell's webview facility reads it: the same keys, in record order. Sizes and
// positions are logical (device-independent) pixels. An empty optional is a key that is absent: the window
// then takes the engine's or the system's own behaviour.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mv::manifest {

// Only the system's default styles are used; no window here asks for another.
enum class ScrollBarStyle { Default };
enum class TitleBarStyle { Default };

// Absent: the window follows the system's theme.
enum class WindowTheme { Light, Dark };

struct LogicalPosition {
    double x = 0, y = 0;

    bool operator==(const LogicalPosition&) const = default;
};

struct WindowSettings {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
    // Keep the window inside the screen's work area.
    std::optional<bool> preventOverflow;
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
    std::optional<std::string> windowClassname;
    bool noRedirectionBitmap = false;
    std::optional<WindowTheme> theme;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    // The effects object as a page gives it; nothing here draws effects.
    std::optional<nlohmann::ordered_json> windowEffects;
    bool incognito = false;
    // The label of the owning window.
    std::optional<std::string> parent;
    std::optional<std::string> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    // A CSS colour, "#rrggbb" or "#rrggbbaa".
    std::optional<std::string> backgroundColor;
    // Whether a hidden page may be slowed down; absent: the engine's own policy.
    std::optional<bool> backgroundThrottling;
    bool javascriptDisabled = false;
    std::optional<std::string> dataDirectory;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    bool generalAutofillEnabled = true;

    // Keys of other desktop systems' windows, kept so that the record is whole; nothing here reads them.
    TitleBarStyle titleBarStyle = TitleBarStyle::Default;
    std::optional<LogicalPosition> trafficLightPosition;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> dataStoreIdentifier;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    bool disableInputAccessoryView = false;
    bool limitNavigationsToAppBoundDomains = false;
    bool allowLinkPreview = true;

    bool operator==(const WindowSettings&) const = default;

    // Every key in record order; an absent key is left out, and a whole size is written without a fraction.
    nlohmann::ordered_json to_json() const;

    // The record a page or a file gives with the same keys: an absent or null key keeps its value in
    // `defaults`; a key of the wrong kind is the failure, with the JSON reader's reason.
    static Result<WindowSettings> from_json(const nlohmann::ordered_json& json, WindowSettings defaults);
};

}  // namespace mv::manifest
