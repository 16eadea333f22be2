// The permission catalogue, the main window's drawn set, and the access decisions made with it.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "manifest/access_control.h"
#include "manifest/app_context.h"
#include "manifest/permission_catalogue.h"
#include "manifest/permission_set.h"

namespace mv::manifest {
namespace {

// Built on the first call and shared by the tests after that, which is why it is handed out as
// const.
const PermissionCatalogue& catalogue() {
    static const PermissionCatalogue c = build_permission_catalogue();
    return c;
}

// Resolved once from the shared catalogue. A test that needs a different set copies this one and
// changes the copy, so the tests stay independent of the order they run in.
const PermissionSet& main_set() {
    static const PermissionSet s = main_window_permission_set(catalogue());
    return s;
}

// The vectors are compared in iteration order, so a plugin in the wrong place fails just as a
// wrong count does. Each command gives two permissions, which makes the counts even: autostart's 6
// are allow and deny for three commands. The opener's 7 are three such pairs plus
// allow-default-urls, which names no command.
TEST(Catalogue, SeventeenPluginsInKeyOrderWith407Permissions) {
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"autostart", 6},        {"core", 0},          {"core:app", 32},     {"core:event", 8},
        {"core:image", 10},      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2},
        {"core:tray", 24},       {"core:webview", 36}, {"core:window", 158}, {"deep-link", 8},
        {"global-shortcut", 10}, {"notification", 34}, {"opener", 7},        {"process", 4},
        {"updater", 8}};
    std::vector<std::pair<std::string, std::size_t>> actual;
    for (const auto& [key, m] : catalogue())
        actual.emplace_back(key, m.permissions.size());
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(permission_count(catalogue()), 407u);
}

TEST(Catalogue, EveryCommandHasOneAllowAndOneDenyAndNothingElse) {
    for (const auto& [key, m] : catalogue()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(m.default_set.identifier, "default");
        EXPECT_EQ(m.default_set.description, "");
        EXPECT_TRUE(m.sets.empty());
        EXPECT_FALSE(m.global_scope_schema.has_value());
        // Starts afresh for each manifest. Once a deny entry has been met, a later allow entry
        // fails the test, which is how the order of the two halves is checked.
        bool seen_deny = false;
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(p.identifier, id);
            EXPECT_FALSE(p.scope_deny.has_value());
            // This entry carries a scope instead of a command, so the checks below would fail on
            // it. TheExceptionsAndDefaultSets looks at it separately.
            if (id == "allow-default-urls") continue;
            EXPECT_FALSE(p.scope_allow.has_value()) << id;
            // allow entries first, then deny entries, each naming exactly one command by the rule
            if (id.starts_with("deny-")) {
                seen_deny = true;
                // An assertion that stops the test, because the lines below index the first
                // command.
                ASSERT_EQ(p.commands_deny.size(), 1u) << id;
                EXPECT_TRUE(p.commands_allow.empty()) << id;
                EXPECT_EQ(permission_identifier("deny", p.commands_deny[0]), id);
                // The command name is turned back into an allow identifier, so a deny entry
                // without its partner in the same manifest is caught.
                EXPECT_TRUE(m.permissions.contains(permission_identifier("allow", p.commands_deny[0])));
            } else {
                EXPECT_FALSE(seen_deny) << id;
                ASSERT_EQ(p.commands_allow.size(), 1u) << id;
                EXPECT_TRUE(p.commands_deny.empty()) << id;
                EXPECT_EQ(permission_identifier("allow", p.commands_allow[0]), id);
            }
        }
        // The default set of "core" names the default sets of other manifests, such as
        // "core:path:default", and not permissions of its own. The membership check below would
        // fail for each of them.
        if (key == "core") continue;
        for (const std::string& member : m.default_set.permissions) {
            EXPECT_TRUE(m.permissions.contains(member)) << member;
            EXPECT_TRUE(member.starts_with("allow-")) << member;
        }
    }
}

TEST(Catalogue, TheExceptionsAndDefaultSets) {
    const auto& c = catalogue();
    EXPECT_EQ(permission_identifier("allow", "internal_toggle_maximize"), "allow-internal-toggle-maximize");
    EXPECT_EQ(permission_identifier("deny", "exit"), "deny-exit");

    // The one permission that grants addresses and no command. Holding it alone opens nothing,
    // since both command lists are empty.
    const Permission& urls = c.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty());
    EXPECT_TRUE(urls.commands_deny.empty());
    ASSERT_TRUE(urls.scope_allow.has_value());
    // Comparing the dumped text fixes the order of the entries as well as their content.
    EXPECT_EQ(nlohmann::ordered_json(*urls.scope_allow).dump(),
              R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    EXPECT_EQ(c.at("opener").permissions.begin()->first, "allow-default-urls");

    // "core" has no permissions and serves to gather the default sets of its nine parts under one
    // name.
    EXPECT_TRUE(c.at("core").permissions.empty());
    EXPECT_EQ(c.at("core").default_set.permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    // An empty default set grants nothing, so the three global-shortcut commands in family_table()
    // cannot come from it.
    EXPECT_TRUE(c.at("global-shortcut").default_set.permissions.empty());
    EXPECT_EQ(c.at("core:resources").default_set.permissions, std::vector<std::string>{"allow-close"});
    EXPECT_EQ(c.at("core:app").default_set.permissions.size(), 8u);
    EXPECT_EQ(c.at("core:webview").default_set.permissions,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                        "allow-webview-size", "allow-internal-toggle-devtools"}));
    EXPECT_EQ(c.at("core:window").default_set.permissions.size(), 28u);
    EXPECT_EQ(c.at("notification").default_set.permissions.front(), "allow-is-permission-granted");
    EXPECT_EQ(c.at("notification").default_set.permissions.back(), "allow-permission-state");
    // Facilities share command names; the identifiers are unique only within their manifest.
    EXPECT_TRUE(c.at("core:menu").permissions.contains("allow-is-enabled"));
    EXPECT_TRUE(c.at("autostart").permissions.contains("allow-is-enabled"));
    EXPECT_TRUE(c.at("core:window").permissions.contains("allow-is-enabled"));
}

// The allowed commands of the window "main", by family.
const std::map<std::string, std::vector<std::string>>& family_table() {
    // Families are named without "core:", as in the command keys. There are 16 of them for 17
    // plugins, because "core" has no commands. The lists are compared as vectors, so a new command
    // must be put where the drawn set yields it, not simply at the end. Together they hold 136
    // commands, 40 of them in the window family.
    static const std::map<std::string, std::vector<std::string>> t = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
          "supports_multiple_windows", "version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"deep-link", {"get_current"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"global-shortcut", {"is_registered", "register", "unregister"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "remove_listener",
          "request_permission", "show"}},
        {"opener", {"open_url"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "set_webview_zoom",
          "webview_position", "webview_size"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "close",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "set_always_on_top",
          "set_focus",
          "set_min_size",
          "set_resizable",
          "set_size",
          "set_title",
          "show",
          "start_dragging",
          "theme",
          "title",
          "toggle_maximize",
          "unminimize"}},
    };
    return t;
}

// Takes the drawn set apart into families and compares it with the typed table, checking on the
// way that each grant is for local pages in the window "main" and nothing wider.
TEST(MainWindowSet, DrawnSetMatchesTheFamilyTable) {
    const PermissionSet& s = main_set();
    std::map<std::string, std::vector<std::string>> families;
    std::size_t grants = 0;
    for (const auto& [key, list] : s.allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        const std::size_t bar = key.find('|');
        ASSERT_NE(bar, std::string::npos) << key;
        // "plugin:" is 7 characters long. For "plugin:window|minimize" the bar is at 13, so the
        // family is the 6 characters from 7, "window", and the command is what follows the bar.
        families[key.substr(7, bar - 7)].push_back(key.substr(bar + 1));
        grants += list.size();
        for (const CommandGrant& g : list) {
            EXPECT_TRUE(g.origin.local) << key;
            // Must stop the test on failure, because the next line reads the first label.
            ASSERT_EQ(g.window_labels.size(), 1u) << key;
            EXPECT_EQ(g.window_labels[0].text(), "main");
            EXPECT_TRUE(g.webview_labels.empty());
            // Opening an address is the one command with a scope. The grant holds just an id,
            // which has to lead to an entry in command_scopes.
            EXPECT_EQ(g.scope.has_value(), key == "plugin:opener|open_url") << key;
            if (g.scope) {
                EXPECT_TRUE(s.command_scopes.contains(*g.scope));
            }
        }
        // is_maximized is granted twice and both grants are kept. That is why the totals below
        // differ by one: 136 keys, 137 grants.
        EXPECT_EQ(list.size(), key == "plugin:window|is_maximized" ? 2u : 1u) << key;
    }
    EXPECT_EQ(families, family_table());
    EXPECT_EQ(families.size(), 16u);
    EXPECT_EQ(s.allowed.size(), 136u);
    EXPECT_EQ(grants, 137u);
    EXPECT_TRUE(s.denied.empty());
    EXPECT_TRUE(s.plugin_scopes.empty());
    // With this flag off, commands without a "plugin:" key need no grant. The secret_get rows in
    // the Decisions test depend on it.
    EXPECT_FALSE(s.own_commands_gated);
    ASSERT_EQ(s.command_scopes.size(), 1u);
    // The set's single scope has the id 1, which OpenUrlScope also uses to change it. Its
    // addresses are not those of allow-default-urls: "tel:*" is absent, while "spotify:*" and
    // "steam:*" are added.
    const GrantScope& opener = s.command_scopes.at(1);
    EXPECT_EQ(
        nlohmann::ordered_json(opener.allow).dump(),
        R"([{"url":"https://*"},{"url":"http://*"},{"url":"mailto:*"},{"url":"spotify:*"},{"url":"steam:*"}])");
    EXPECT_TRUE(opener.deny.empty());
}

// The counts are the ones the tests above establish for the separately built catalogue and set, so
// a context put together from something else would show here.
TEST(MainWindowSet, TheContextCarriesCatalogueAndSet) {
    const AppContext ctx = build_app_context(nullptr);
    EXPECT_EQ(permission_count(ctx.catalogue), 407u);
    EXPECT_EQ(ctx.permissions.allowed.size(), 136u);
}

TEST(MainWindowSet, ABrokenGrantNameFailsToResolve) {
    static constexpr std::string_view kMain[] = {"main"};
    // Four ways to miss: an unknown command in a known manifest, an unknown manifest, no manifest
    // at all, and a name that is neither a permission nor a set. Each is tried alone, so every one
    // of them must fail the resolution by itself.
    for (const char* name : {"core:window:allow-fly", "nowhere:default", "default", "core:window:nothing"}) {
        const GrantedPermission g[] = {{name}};
        EXPECT_FALSE(resolve_permission_set(catalogue(), g, kMain).ok()) << name;
    }
}

TEST(AccessControl, Decisions) {
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool allowed;
    };
    // The refused rows change one thing at a time against a permitted one. Window labels are
    // compared with case, so "Main" is not "main", and a remote page is refused even in the right
    // window. The program's own secret_get passes from either window as long as the page is local,
    // because own commands are not gated in this set.
    const std::vector<Case> cases = {
        {"plugin:window|minimize", "main", true, true},
        {"plugin:window|is_maximized", "main", true, true},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:process|exit", "main", true, false},
        {"plugin:process|restart", "main", true, true},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:opener|reveal_item_in_dir", "main", true, false},
        {"plugin:window|maximize", "main", true, false},
        {"plugin:window|hide", "main", true, false},
        {"plugin:window|set_position", "main", true, false},
        {"plugin:global-shortcut|unregister_all", "main", true, false},
        {"plugin:app|exit", "main", true, false},
        {"plugin:core:window|minimize", "main", true, false},  // keys carry the family without "core:"
        {"plugin:window|minimize", "pagina-1", true, false},
        {"plugin:window|minimize", "Main", true, false},
        {"plugin:window|minimize", "main", false, false},
        {"secret_get", "main", true, true},
        {"secret_get", "pagina-1", true, true},
        {"secret_get", "pagina-1", false, false},
        {"secret_get", "main", false, false},
    };
    for (const Case& c : cases) {
        const CommandRequest r{c.key, c.window, c.window, c.local,
                               c.local ? "http://app.localhost/index.html" : "https://news.example/a"};
        const auto decision = authorize(main_set(), r);
        EXPECT_EQ(decision.ok(), c.allowed)
            << c.key << " from " << c.window << (c.local ? " local" : " remote");
        // The short form has to agree with authorize() on every row.
        EXPECT_EQ(is_allowed(main_set(), r), c.allowed);
        if (!decision.ok()) {
            // The message names the command and leaves out the window and the page address.
            EXPECT_EQ(decision.error(), std::string("Command ") + c.key + " not allowed by ACL");
        }
    }
    // authorize() returns the matching grants, not just a yes, so a command granted twice yields
    // two. The address is empty here and the request still passes on its local flag.
    const CommandRequest twice{"plugin:window|is_maximized", "main", "main", true, ""};
    EXPECT_EQ(authorize(main_set(), twice)->size(), 2u);
}

TEST(AccessControl, ADeniedGrantWinsOverAnAllowedOne) {
    // Works on a copy, since the other tests share main_set().
    PermissionSet s = main_set();
    // The denied grant is the very one that allows the command, so window and origin match on both
    // sides and only precedence decides. Denying minimize leaves close as it was.
    s.denied["plugin:window|minimize"] = s.allowed.at("plugin:window|minimize");
    EXPECT_FALSE(is_allowed(s, {"plugin:window|minimize", "main", "main", true, ""}));
    EXPECT_TRUE(is_allowed(s, {"plugin:window|close", "main", "main", true, ""}));
}

TEST(AccessControl, LocalPages) {
    EXPECT_TRUE(is_local_page_url("http://app.localhost/index.html"));
    EXPECT_TRUE(is_local_page_url("http://app.localhost"));
    // The first entry begins with the full local address, so a bare prefix test would accept it.
    // The others differ in scheme, host or letter case, or are empty.
    for (const char* remote :
         {"http://app.localhost.evil/", "https://app.localhost/", "http://other.localhost/index.html",
          "app://localhost/", "HTTP://app.localhost/", ""}) {
        EXPECT_FALSE(is_local_page_url(remote)) << remote;
    }
}

TEST(AccessControl, OpenUrlScope) {
    const CommandRequest r{"plugin:opener|open_url", "main", "main", true, "http://app.localhost/index.html"};
    // check_open_url() works from these grants, so authorization comes first and its result is
    // passed on.
    const auto grants = authorize(main_set(), r);
    ASSERT_TRUE(grants.ok());
    struct Case {
        const char* url;
        const char* with;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://example.com/a/b?c=d", nullptr, true},
        {"http://x", nullptr, true},
        {"mailto:a@b.c", nullptr, true},
        {"spotify:track:1", nullptr, true},
        {"steam://run/1", nullptr, true},
        {"https://", nullptr, true},
        {"tel:+5511", nullptr, false},
        {"file:///etc/passwd", nullptr, false},
        {"HTTPS://example.com", nullptr, false},
        {" https://example.com", nullptr, false},
        {"javascript:alert(1)", nullptr, false},
        {"https://example.com", "firefox", false},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> with =
            c.with ? std::optional<std::string_view>(c.with) : std::nullopt;
        const Status s = check_open_url(main_set(), *grants, c.url, with);
        EXPECT_EQ(s.ok(), c.allowed) << c.url;
        if (!s.ok()) {
            EXPECT_EQ(s.error(), std::string("Not allowed to open url ") + c.url +
                                     (c.with ? std::string(" with ") + c.with : ""));
        }
    }
    // Without the grant's scope nothing is allowed.
    EXPECT_FALSE(check_open_url(main_set(), {}, "https://example.com", std::nullopt).ok());

    // A deny entry wins over an allow entry, and a plugin scope adds to every grant's scope.
    PermissionSet s = main_set();
    s.command_scopes.at(1).deny.push_back({{"url", "https://evil.example/*"}});
    // "tel:+5511" was refused in the table above. It passes below through the plugin's scope
    // alone, as the command's own scope still lacks it.
    s.plugin_scopes["opener"].allow.push_back({{"url", "tel:*"}});
    // Authorized again against the changed copy, so the grants and the scopes they refer to belong
    // to the same set.
    const auto g = authorize(s, r);
    ASSERT_TRUE(g.ok());
    EXPECT_FALSE(check_open_url(s, *g, "https://evil.example/x", std::nullopt).ok());
    EXPECT_TRUE(check_open_url(s, *g, "https://good.example/x", std::nullopt).ok());
    EXPECT_TRUE(check_open_url(s, *g, "tel:+5511", std::nullopt).ok());
}

TEST(GlobPattern, WholeTextWithStars) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A pattern has to cover the whole text: "a*b*c" fails on "aXXbYY" because nothing is left to
    // match the final c. A star takes any run of characters, slashes and colons included, or none.
    // In the source "a\\*" is the pattern a\*, where the backslash makes the star an ordinary
    // character, so it matches "a*" and not "ab".
    const std::vector<Case> cases = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "Main", false},
        {"main", "", false},
        {"*", "", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"https://*", "https://a/b:c", true},
        {"*://*", "x://", true},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"pagina-*", "pagina-", true},
        {"**a", "ba", true},
    };
    for (const Case& c : cases) {
        auto p = GlobPattern::parse(c.pattern);
        ASSERT_TRUE(p.ok()) << c.pattern;
        EXPECT_EQ(p->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
    }
    // A backslash at the very end has nothing to escape, so parsing fails instead of taking it as
    // a plain character.
    EXPECT_FALSE(GlobPattern::parse("bad\\").ok());
}

}  // namespace
}  // namespace mv::manifest
