// The main window's record: every key with its value and place, and the record's JSON text.
#include "manifest/window_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest/app_manifest.h"
#include "manifest/typed_browser_arguments.h"

namespace mv::manifest {
namespace {

using Json = nlohmann::ordered_json;

struct Key {
    const char* name;
    // The value's JSON text, or null when the key is absent.
    const char* value;
};

// The window table in record order, then the record's remaining keys.
const std::vector<Key>& main_window_keys() {
    static const std::vector<Key> keys = {
        {"label", R"("main")"},
        {"create", "false"},
        {"url", R"("index.html")"},
        {"userAgent", nullptr},
        {"dragDropEnabled", "true"},
        {"center", "true"},
        {"x", nullptr},
        {"y", nullptr},
        {"width", "1280"},
        {"height", "800"},
        {"minWidth", "940"},
        {"minHeight", "600"},
        {"maxWidth", nullptr},
        {"maxHeight", nullptr},
        {"preventOverflow", nullptr},
        {"resizable", "true"},
        {"maximizable", "true"},
        {"minimizable", "true"},
        {"closable", "true"},
        {"title", R"("Mirevalta")"},
        {"fullscreen", "false"},
        {"focus", "true"},
        {"focusable", "true"},
        {"transparent", "false"},
        {"maximized", "false"},
        {"visible", "true"},
        {"decorations", "false"},
        {"alwaysOnBottom", "false"},
        {"alwaysOnTop", "false"},
        {"visibleOnAllWorkspaces", "false"},
        {"contentProtected", "false"},
        {"skipTaskbar", "false"},
        {"windowClassname", nullptr},
        {"noRedirectionBitmap", "false"},
        {"theme", nullptr},
        {"additionalBrowserArgs", nullptr},  // its text is checked whole below
        {"shadow", "true"},
        {"windowEffects", nullptr},
        {"incognito", "false"},
        {"parent", nullptr},
        {"proxyUrl", nullptr},
        {"zoomHotkeysEnabled", "false"},
        {"browserExtensionsEnabled", "false"},
        {"useHttpsScheme", "false"},
        {"devtools", nullptr},
        {"backgroundColor", nullptr},
        {"backgroundThrottling", nullptr},
        {"javascriptDisabled", "false"},
        {"dataDirectory", nullptr},
        {"scrollBarStyle", R"("default")"},
        {"generalAutofillEnabled", "true"},
        // The remaining keys.
        {"titleBarStyle", R"("default")"},
        {"trafficLightPosition", nullptr},
        {"tabbingIdentifier", nullptr},
        {"dataStoreIdentifier", nullptr},
        {"activityName", nullptr},
        {"createdByActivityName", nullptr},
        {"requestedBySceneIdentifier", nullptr},
        {"hiddenTitle", "false"},
        {"acceptFirstMouse", "false"},
        {"disableInputAccessoryView", "false"},
        {"limitNavigationsToAppBoundDomains", "false"},
        {"allowLinkPreview", "true"},
    };
    return keys;
}

WindowSettings main_entry() {
    const AppManifest m = build_manifest();
    const WindowSettings* w = m.window("main");
    return w != nullptr ? *w : WindowSettings{};
}

TEST(WindowSettings, MainWindowHasEveryKeyWithItsValue) {
    ASSERT_EQ(main_window_keys().size(), 51u + 12u);
    const Json j = main_entry().to_json();
    for (const Key& k : main_window_keys()) {
        if (std::string(k.name) == "additionalBrowserArgs") {
            EXPECT_EQ(j.value(k.name, Json()), Json(test::kTypedBrowserArguments));
        } else if (k.value == nullptr) {
            EXPECT_FALSE(j.contains(k.name)) << k.name << " is absent, not " << j.value(k.name, Json());
        } else {
            ASSERT_TRUE(j.contains(k.name)) << k.name;
            EXPECT_EQ(j.at(k.name).dump(), k.value) << k.name;
        }
    }
    // The keys written are the table's present ones, in the table's order, and nothing else.
    std::vector<std::string> present;
    for (const Key& k : main_window_keys()) {
        if (k.value != nullptr || std::string(k.name) == "additionalBrowserArgs") present.push_back(k.name);
    }
    std::vector<std::string> written;
    for (const auto& item : j.items())
        written.push_back(item.key());
    EXPECT_EQ(written, present);
}

TEST(WindowSettings, MainWindowJsonTextIsExact) {
    const std::string want =
        R"({"label":"main","create":false,"url":"index.html","dragDropEnabled":true,"center":true,)"
        R"("width":1280,"height":800,"minWidth":940,"minHeight":600,"resizable":true,"maximizable":true,)"
        R"("minimizable":true,"closable":true,"title":"Mirevalta","fullscreen":false,"focus":true,)"
        R"("focusable":true,"transparent":false,"maximized":false,"visible":true,"decorations":false,)"
        R"("alwaysOnBottom":false,"alwaysOnTop":false,"visibleOnAllWorkspaces":false,)"
        R"("contentProtected":false,"skipTaskbar":false,"noRedirectionBitmap":false,)"
        R"("additionalBrowserArgs":")" +
        std::string(test::kTypedBrowserArguments) +
        R"(","shadow":true,"incognito":false,"zoomHotkeysEnabled":false,"browserExtensionsEnabled":false,)"
        R"("useHttpsScheme":false,"javascriptDisabled":false,"scrollBarStyle":"default",)"
        R"("generalAutofillEnabled":true,"titleBarStyle":"default","hiddenTitle":false,)"
        R"("acceptFirstMouse":false,"disableInputAccessoryView":false,)"
        R"("limitNavigationsToAppBoundDomains":false,"allowLinkPreview":true})";
    EXPECT_EQ(main_entry().to_json().dump(), want);
}

// A window that gives the keys the main window leaves absent.
WindowSettings with_optional_keys() {
    WindowSettings w;
    w.label = "artigo";
    w.title = "Artigo";
    w.x = 10.5;
    w.y = -20;
    w.maxWidth = 1920;
    w.preventOverflow = true;
    w.theme = WindowTheme::Dark;
    w.windowEffects = Json{{"effects", Json::array({"mica"})}};
    w.parent = "main";
    w.devtools = false;
    w.backgroundColor = "#101018";
    w.backgroundThrottling = false;
    w.trafficLightPosition = LogicalPosition{12, 16.25};
    w.hiddenTitle = true;
    return w;
}

// Keys that the main window leaves absent take their own place, with their own type, once given.
TEST(WindowSettings, GivenOptionalKeysKeepTheirPlaceAndType) {
    WindowSettings w = with_optional_keys();
    const Json j = w.to_json();
    struct Case {
        const char* key;
        const char* after;  // the key written just before it
        const char* value;
    } cases[] = {
        {"x", "center", "10.5"},
        {"y", "x", "-20"},
        {"maxWidth", "height", "1920"},
        {"preventOverflow", "maxWidth", "true"},
        {"theme", "noRedirectionBitmap", R"("dark")"},
        {"windowEffects", "shadow", R"({"effects":["mica"]})"},
        {"parent", "incognito", R"("main")"},
        {"devtools", "useHttpsScheme", "false"},
        {"backgroundColor", "devtools", R"("#101018")"},
        {"backgroundThrottling", "backgroundColor", "false"},
        {"trafficLightPosition", "titleBarStyle", R"({"x":12,"y":16.25})"},
    };
    std::vector<std::string> order;
    for (const auto& item : j.items())
        order.push_back(item.key());
    for (const Case& c : cases) {
        ASSERT_TRUE(j.contains(c.key)) << c.key;
        EXPECT_EQ(j.at(c.key).dump(), c.value) << c.key;
        const auto at = std::find(order.begin(), order.end(), c.key);
        ASSERT_NE(at, order.begin()) << c.key;
        EXPECT_EQ(*(at - 1), c.after) << c.key;
    }
    // The light theme is written as such, not left out like an absent one.
    w.theme = WindowTheme::Light;
    EXPECT_EQ(w.to_json().at("theme"), "light");
}

// What the record writes it reads back the same, the main window's and one with every optional key given.
TEST(WindowSettings, ReadsBackWhatItWrites) {
    for (const WindowSettings& w : {main_entry(), with_optional_keys()}) {
        auto read = WindowSettings::from_json(w.to_json(), WindowSettings{});
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, w) << w.label;
    }
}

// An absent or null key keeps the default it was read over; a key of the wrong kind fails the whole record
// with the reader's reason, which never repeats the value.
TEST(WindowSettings, ReadingKeepsDefaultsAndNamesTheFirstWrongKind) {
    WindowSettings defaults;
    defaults.title = "Mirevalta";
    defaults.width = 1100;
    auto read = WindowSettings::from_json(Json::parse(R"({"label":"a","title":null,"x":null,"center":true})"),
                                          defaults);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->label, "a");
    EXPECT_EQ(read->title, "Mirevalta");
    EXPECT_EQ(read->width, 1100);
    EXPECT_FALSE(read->x);
    EXPECT_TRUE(read->center);

    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"([])", "invalid type: sequence, expected window options"},
        {R"({"label":7})", "invalid type: integer, expected a string"},
        {R"({"width":"800"})", "invalid type: string, expected f64"},
        {R"({"maxHeight":true})", "invalid type: boolean, expected f64"},
        {R"({"resizable":"secret"})", "invalid type: string, expected a boolean"},
        {R"({"theme":"secret"})", "invalid value: expected `light` or `dark`"},
        {R"({"theme":1})", "invalid type: integer, expected a string"},
        {R"({"scrollBarStyle":"fluent"})", "invalid value: expected `default`"},
        {R"({"trafficLightPosition":{"x":1}})", "missing field `y`"},
        {R"({"trafficLightPosition":[1,2]})", "invalid type: sequence, expected a position"},
        // Two wrong keys: the one first in the record's order is named, wherever the page wrote it.
        {R"({"label":"a","parent":{},"width":"x"})", "invalid type: string, expected f64"},
    };
    for (const Case& c : cases) {
        auto failed = WindowSettings::from_json(Json::parse(c.json), defaults);
        ASSERT_FALSE(failed) << c.json;
        EXPECT_EQ(failed.error(), c.reason) << c.json;
    }
}

}  // namespace
}  // namespace mv::manifest
