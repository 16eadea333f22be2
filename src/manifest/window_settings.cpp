#include "manifest/window_settings.h"

namespace mv::manifest {

namespace {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json WindowSettings::to_json() const {
    nlohmann::ordered_json j;
    j["label"] = label;
    j["create"] = create;
    j["url"] = url;
    j["userAgent"] = or_null(userAgent);
    j["dragDropEnabled"] = dragDropEnabled;
    j["center"] = center;
    j["x"] = or_null(x);
    j["y"] = or_null(y);
    j["width"] = width;
    j["height"] = height;
    j["minWidth"] = or_null(minWidth);
    j["minHeight"] = or_null(minHeight);
    j["maxWidth"] = or_null(maxWidth);
    j["maxHeight"] = or_null(maxHeight);
    j["resizable"] = resizable;
    j["maximizable"] = maximizable;
    j["minimizable"] = minimizable;
    j["closable"] = closable;
    j["title"] = title;
    j["fullscreen"] = fullscreen;
    j["focus"] = focus;
    j["focusable"] = focusable;
    j["transparent"] = transparent;
    j["maximized"] = maximized;
    j["visible"] = visible;
    j["decorations"] = decorations;
    j["alwaysOnBottom"] = alwaysOnBottom;
    j["alwaysOnTop"] = alwaysOnTop;
    j["visibleOnAllWorkspaces"] = visibleOnAllWorkspaces;
    j["contentProtected"] = contentProtected;
    j["skipTaskbar"] = skipTaskbar;
    j["noRedirectionBitmap"] = noRedirectionBitmap;
    j["additionalBrowserArgs"] = or_null(additionalBrowserArgs);
    j["shadow"] = shadow;
    j["incognito"] = incognito;
    j["zoomHotkeysEnabled"] = zoomHotkeysEnabled;
    j["browserExtensionsEnabled"] = browserExtensionsEnabled;
    j["useHttpsScheme"] = useHttpsScheme;
    j["javascriptDisabled"] = javascriptDisabled;
    j["generalAutofillEnabled"] = generalAutofillEnabled;
    return j;
}

}  // namespace mv::manifest
