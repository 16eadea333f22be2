/*
 * Turns a window settings record into JSON and back. Both directions go through each_key, which
 * hands every key and field to a visitor: Writer collects the values into an object, and Reader
 * looks each key up and overwrites the field. The overloads of to_json_value and from_json_value
 * convert by field type, the latter returning a reason on failure and nothing on success. Reader
 * keeps the first reason, and from_json turns it into a failed result.
 */
#include "manifest/window_settings.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "common/json_kind.h"

namespace mv::manifest {

namespace {

using Json = nlohmann::ordered_json;

// 1280 is written "1280", as the facility's readers and the pages write it; 0.5 stays "0.5".
Json number(double v) {
    // Below 9.0e15 a double holds whole numbers exactly and the cast fits int64_t; without the
    // bound, casting 1e300 would be undefined.
    if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15)
        return Json(static_cast<std::int64_t>(v));
    // Fractions and very large values stay doubles. NaN and infinity also arrive here, and the
    // library prints them as null, which Reader takes as an absent key.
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
// The value is ignored because "default" is the only style written; a second style needs changes
// here and in default_style.
Json to_json_value(ScrollBarStyle) {
    return Json("default");
}
Json to_json_value(TitleBarStyle) {
    return Json("default");
}
Json to_json_value(const LogicalPosition& v) {
    return Json{{"x", number(v.x)}, {"y", number(v.y)}};
}

std::optional<std::string> from_json_value(const Json& j, std::string& out) {
    if (auto reason = json_mismatch<std::string>(j)) return reason;
    out = j.get<std::string>();
    return {};
}
std::optional<std::string> from_json_value(const Json& j, bool& out) {
    if (auto reason = json_mismatch<bool>(j)) return reason;
    out = j.get<bool>();
    return {};
}
std::optional<std::string> from_json_value(const Json& j, double& out) {
    if (auto reason = json_mismatch<double>(j)) return reason;
    out = j.get<double>();
    return {};
}
std::optional<std::string> from_json_value(const Json& j, Json& out) {
    out = j;
    return {};
}
std::optional<std::string> from_json_value(const Json& j, WindowTheme& out) {
    if (auto reason = json_mismatch<std::string>(j)) return reason;
    // get_ref throws on a non-string, so the kind check must come first.
    const auto& name = j.get_ref<const std::string&>();
    if (name != "light" && name != "dark") return "invalid value: expected `light` or `dark`";
    out = name == "dark" ? WindowTheme::Dark : WindowTheme::Light;
    return {};
}
// The only style there is; any other name is refused rather than read as it.
std::optional<std::string> default_style(const Json& j) {
    if (auto reason = json_mismatch<std::string>(j)) return reason;
    if (j.get_ref<const std::string&>() != "default") return "invalid value: expected `default`";
    return {};
}
// The field is left as it was; only the name is checked.
std::optional<std::string> from_json_value(const Json& j, ScrollBarStyle&) {
    return default_style(j);
}
std::optional<std::string> from_json_value(const Json& j, TitleBarStyle&) {
    return default_style(j);
}
std::optional<std::string> from_json_value(const Json& j, LogicalPosition& out) {
    if (!j.is_object()) return invalid_type_reason(j, "a position");
    // The pairs hold pointers into out, so x may already be written when y fails. The caller must
    // drop the position on failure.
    for (auto [field, value] : {std::pair{"x", &out.x}, std::pair{"y", &out.y}}) {
        const auto it = j.find(field);
        // Unlike the record's own keys, both coordinates are required: {"x": 10} alone is refused.
        if (it == j.end()) return std::string("missing field `") + field + "`";
        if (auto reason = from_json_value(*it, *value)) return reason;
    }
    return {};
}

// The object keeps insertion order, so the order of calls in each_key is the order of the output.
class Writer {
  public:
    template <class T>
    void operator()(const char* key, const T& value) {
        json_[key] = to_json_value(value);
    }

    // Chosen over the general overload for optional fields: an unset one leaves its key out
    // instead of writing null.
    template <class T>
    void operator()(const char* key, const std::optional<T>& value) {
        if (value) json_[key] = to_json_value(*value);
    }

    Json take() { return std::move(json_); }

  private:
    Json json_ = Json::object();
};

// Every key of the record in record order, for the writer and the reader alike, so neither can miss one.
template <class Record, class Visitor>
void each_key(Record& r, Visitor& v) {
    // Record is const when writing and mutable when reading. A new field needs one line here, plus
    // conversions for its type if it has none yet.
    v("label", r.label);
    v("create", r.create);
    v("url", r.url);
    v("userAgent", r.userAgent);
    v("dragDropEnabled", r.dragDropEnabled);
    v("center", r.center);
    v("x", r.x);
    v("y", r.y);
    v("width", r.width);
    v("height", r.height);
    v("minWidth", r.minWidth);
    v("minHeight", r.minHeight);
    v("maxWidth", r.maxWidth);
    v("maxHeight", r.maxHeight);
    v("preventOverflow", r.preventOverflow);
    v("resizable", r.resizable);
    v("maximizable", r.maximizable);
    v("minimizable", r.minimizable);
    v("closable", r.closable);
    v("title", r.title);
    v("fullscreen", r.fullscreen);
    v("focus", r.focus);
    v("focusable", r.focusable);
    v("transparent", r.transparent);
    v("maximized", r.maximized);
    v("visible", r.visible);
    v("decorations", r.decorations);
    v("alwaysOnBottom", r.alwaysOnBottom);
    v("alwaysOnTop", r.alwaysOnTop);
    v("visibleOnAllWorkspaces", r.visibleOnAllWorkspaces);
    v("contentProtected", r.contentProtected);
    v("skipTaskbar", r.skipTaskbar);
    v("windowClassname", r.windowClassname);
    v("noRedirectionBitmap", r.noRedirectionBitmap);
    v("theme", r.theme);
    v("additionalBrowserArgs", r.additionalBrowserArgs);
    v("shadow", r.shadow);
    v("windowEffects", r.windowEffects);
    v("incognito", r.incognito);
    v("parent", r.parent);
    v("proxyUrl", r.proxyUrl);
    v("zoomHotkeysEnabled", r.zoomHotkeysEnabled);
    v("browserExtensionsEnabled", r.browserExtensionsEnabled);
    v("useHttpsScheme", r.useHttpsScheme);
    v("devtools", r.devtools);
    v("backgroundColor", r.backgroundColor);
    v("backgroundThrottling", r.backgroundThrottling);
    v("javascriptDisabled", r.javascriptDisabled);
    v("dataDirectory", r.dataDirectory);
    v("scrollBarStyle", r.scrollBarStyle);
    v("generalAutofillEnabled", r.generalAutofillEnabled);
    v("titleBarStyle", r.titleBarStyle);
    v("trafficLightPosition", r.trafficLightPosition);
    v("tabbingIdentifier", r.tabbingIdentifier);
    v("dataStoreIdentifier", r.dataStoreIdentifier);
    v("activityName", r.activityName);
    v("createdByActivityName", r.createdByActivityName);
    v("requestedBySceneIdentifier", r.requestedBySceneIdentifier);
    v("hiddenTitle", r.hiddenTitle);
    v("acceptFirstMouse", r.acceptFirstMouse);
    v("disableInputAccessoryView", r.disableInputAccessoryView);
    v("limitNavigationsToAppBoundDomains", r.limitNavigationsToAppBoundDomains);
    v("allowLinkPreview", r.allowLinkPreview);
}

// Reads the keys a page or a file gives; an absent or null key keeps the value the record already has. The
// first key of the wrong kind is the failure, and a reason never quotes the value it was given.
class Reader {
  public:
    explicit Reader(const Json& json) : json_(json) {}

    template <class T>
    void operator()(const char* key, T& out) {
        // After one failure the remaining keys are skipped, so the first reason in record order
        // survives.
        if (failure_) return;
        const auto it = json_.find(key);
        if (it == json_.end() || it->is_null()) return;
        failure_ = from_json_value(*it, out);
    }

    template <class T>
    void operator()(const char* key, std::optional<T>& out) {
        if (failure_) return;
        const auto it = json_.find(key);
        if (it == json_.end() || it->is_null()) return;
        // Converts into a local first, so a failed conversion leaves the optional untouched. A
        // null returns earlier and so cannot clear a default that is set.
        T value{};
        failure_ = from_json_value(*it, value);
        if (!failure_) out = std::move(value);
    }

    const std::optional<std::string>& failure() const { return failure_; }

  private:
    // A reference, not a copy: the JSON must outlive the reader.
    const Json& json_;
    std::optional<std::string> failure_;
};

}  // namespace

Json WindowSettings::to_json() const {
    Writer w;
    each_key(*this, w);
    return w.take();
}

// defaults is a by-value copy that is filled in place, so a half-read record is dropped on
// failure. Unknown keys are ignored, since only the listed ones are looked up.
Result<WindowSettings> WindowSettings::from_json(const Json& json, WindowSettings defaults) {
    // Without this check an array would match no key, and the defaults would come back as a
    // success.
    if (!json.is_object()) return fail(invalid_type_reason(json, "window options"));
    Reader r(json);
    each_key(defaults, r);
    if (r.failure()) return fail(*r.failure());
    return defaults;
}

}  // namespace mv::manifest
