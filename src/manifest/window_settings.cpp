#include "manifest/window_settings.h"

#include <cmath>
#include <cstdint>

namespace mv::manifest {

namespace {

using Json = nlohmann::ordered_json;

// 1280 is written "1280", as the facility's readers and the pages write it; 0.5 stays "0.5".
Json number(double v) {
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15)
        return Json(static_cast<std::int64_t>(v));
    return Json(v);
}

Json to_json_value(const std::string& v) {
    return Json(v);
}
Json to_json_value(bool v) {
    return Json(v);
}
Json to_json_value(double v) {
    return number(v);
}
Json to_json_value(const Json& v) {
    return v;
}
Json to_json_value(WindowTheme v) {
    return Json(v == WindowTheme::Dark ? "dark" : "light");
}
Json to_json_value(ScrollBarStyle) {
    return Json("default");
}
Json to_json_value(TitleBarStyle) {
    return Json("default");
}
Json to_json_value(const LogicalPosition& v) {
    return Json{{"x", number(v.x)}, {"y", number(v.y)}};
}

class Writer {
  public:
    template <class T>
    void put(const char* key, const T& value) {
        json_[key] = to_json_value(value);
    }

    template <class T>
    void put(const char* key, const std::optional<T>& value) {
        if (value) put(key, *value);
    }

    Json take() { return std::move(json_); }

  private:
    Json json_ = Json::object();
};

}  // namespace

Json WindowSettings::to_json() const {
    Writer w;
    w.put("label", label);
    w.put("create", create);
    w.put("url", url);
    w.put("userAgent", userAgent);
    w.put("dragDropEnabled", dragDropEnabled);
    w.put("center", center);
    w.put("x", x);
    w.put("y", y);
    w.put("width", width);
    w.put("height", height);
    w.put("minWidth", minWidth);
    w.put("minHeight", minHeight);
    w.put("maxWidth", maxWidth);
    w.put("maxHeight", maxHeight);
    w.put("preventOverflow", preventOverflow);
    w.put("resizable", resizable);
    w.put("maximizable", maximizable);
    w.put("minimizable", minimizable);
    w.put("closable", closable);
    w.put("title", title);
    w.put("fullscreen", fullscreen);
    w.put("focus", focus);
    w.put("focusable", focusable);
    w.put("transparent", transparent);
    w.put("maximized", maximized);
    w.put("visible", visible);
    w.put("decorations", decorations);
    w.put("alwaysOnBottom", alwaysOnBottom);
    w.put("alwaysOnTop", alwaysOnTop);
    w.put("visibleOnAllWorkspaces", visibleOnAllWorkspaces);
    w.put("contentProtected", contentProtected);
    w.put("skipTaskbar", skipTaskbar);
    w.put("windowClassname", windowClassname);
    w.put("noRedirectionBitmap", noRedirectionBitmap);
    w.put("theme", theme);
    w.put("additionalBrowserArgs", additionalBrowserArgs);
    w.put("shadow", shadow);
    w.put("windowEffects", windowEffects);
    w.put("incognito", incognito);
    w.put("parent", parent);
    w.put("proxyUrl", proxyUrl);
    w.put("zoomHotkeysEnabled", zoomHotkeysEnabled);
    w.put("browserExtensionsEnabled", browserExtensionsEnabled);
    w.put("useHttpsScheme", useHttpsScheme);
    w.put("devtools", devtools);
    w.put("backgroundColor", backgroundColor);
    w.put("backgroundThrottling", backgroundThrottling);
    w.put("javascriptDisabled", javascriptDisabled);
    w.put("dataDirectory", dataDirectory);
    w.put("scrollBarStyle", scrollBarStyle);
    w.put("generalAutofillEnabled", generalAutofillEnabled);
    w.put("titleBarStyle", titleBarStyle);
    w.put("trafficLightPosition", trafficLightPosition);
    w.put("tabbingIdentifier", tabbingIdentifier);
    w.put("dataStoreIdentifier", dataStoreIdentifier);
    w.put("activityName", activityName);
    w.put("createdByActivityName", createdByActivityName);
    w.put("requestedBySceneIdentifier", requestedBySceneIdentifier);
    w.put("hiddenTitle", hiddenTitle);
    w.put("acceptFirstMouse", acceptFirstMouse);
    w.put("disableInputAccessoryView", disableInputAccessoryView);
    w.put("limitNavigationsToAppBoundDomains", limitNavigationsToAppBoundDomains);
    w.put("allowLinkPreview", allowLinkPreview);
    return w.take();
}

}  // namespace mv::manifest
