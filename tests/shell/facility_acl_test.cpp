/*
 * Pins down which commands a page may run and which addresses it may have opened. A command is
 * judged by its name, the label of its window and whether the page is local. Names with the plugin
 * prefix also need a grant, which the main window holds; other names need just a local page. The
 * functions are called with plain values, and the tests share no state.
 */
#include "shell/facility_acl.h"

#include <gtest/gtest.h>

namespace mv::shell {
namespace {

TEST(FacilityAcl, GrantsFacilityCommandsOnlyToTheMainWindowsLocalPages) {
    // An exact count, so a grant added or dropped by accident shows up here.
    EXPECT_EQ(granted_facility_command_count(), 136u);
    EXPECT_TRUE(command_allowed("plugin:window|minimize", "main", true));
    EXPECT_TRUE(command_allowed("plugin:opener|open_url", "main", true));
    EXPECT_TRUE(command_allowed("plugin:window|is_maximized", "main", true));
    EXPECT_FALSE(command_allowed("plugin:window|minimize", "pagina-1-1", true));
    // Window labels are compared with their letter case.
    EXPECT_FALSE(command_allowed("plugin:window|minimize", "Main", true));
    EXPECT_FALSE(command_allowed("plugin:window|minimize", "main", false));
    // Names are matched whole: a trailing blank or the bare prefix is refused, as are real-looking
    // commands outside the grants.
    for (const char* refused :
         {"plugin:process|exit", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir",
          "plugin:window|maximize", "plugin:window|hide", "plugin:window|set_position",
          "plugin:global-shortcut|unregister_all", "plugin:app|exit", "plugin:window|minimize ", "plugin:"}) {
        EXPECT_FALSE(command_allowed(refused, "main", true)) << refused;
    }
    // Own commands run for local pages in any window and never for remote pages.
    EXPECT_TRUE(command_allowed("secret_get", "pagina-1-1", true));
    EXPECT_TRUE(command_allowed("no_such_command", "main", true));  // refused later as not found
    EXPECT_FALSE(command_allowed("secret_get", "main", false));
    EXPECT_EQ(not_allowed_by_acl_text("plugin:process|exit"),
              "Command plugin:process|exit not allowed by ACL");
}

TEST(FacilityAcl, LocalPages) {
    EXPECT_TRUE(is_local_page("app://localhost/index.html"));
    EXPECT_TRUE(is_local_page("app://localhost/"));
    // Two of these merely begin with the local host's name, so the slash after it has to be part
    // of the comparison.
    for (const char* remote : {"https://www.ign.com/a", "app://localhost.evil/", "app://localhostx/",
                               "about:blank", "", "http://localhost/"}) {
        EXPECT_FALSE(is_local_page(remote)) << remote;
    }
}

TEST(FacilityAcl, OpenerScope) {
    for (const char* allowed :
         {"https://x.y/a/b?c", "http://a", "mailto:a@b.c", "spotify:track:1", "steam://run/1", "https://"}) {
        EXPECT_EQ(opener_refusal(allowed, std::nullopt), std::nullopt) << allowed;
    }
    // The beginning is compared exactly: capitals or a leading blank are enough for a refusal.
    for (const char* refused :
         {"tel:123", "file:///etc/passwd", "HTTPS://x.y", "javascript:alert(1)", " https://x"}) {
        EXPECT_EQ(opener_refusal(refused, std::nullopt), std::string("Not allowed to open url ") + refused);
    }
    // This address passes on its own; naming a program to open it with is what gets it refused.
    EXPECT_EQ(opener_refusal("https://x.y", std::string("firefox")),
              "Not allowed to open url https://x.y with firefox");
}

TEST(FacilityAcl, GlobPatterns) {
    // A star stands for any run of characters, an empty one included, and also crosses slashes and
    // colons. The pattern must cover the whole text: "a*c" fails on "abxcd" because the d is left
    // over.
    struct Case {
        const char* pattern;
        const char* text;
        bool want;
    } cases[] = {
        {"a*", "a", true},       {"a*", "abc/d:e", true}, {"*", "", true},     {"a*c", "abxc", true},
        {"a*c", "abxcd", false}, {"*b*", "aab", true},    {"ab", "aB", false}, {"a**", "a", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_matches(c.pattern, c.text), c.want) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace mv::shell
