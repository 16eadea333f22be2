// The browser's preferences the program writes before each start: merged into the browser's own, and a
// file that is not the browser's preferences any more (torn, edited by hand) set aside, never the end of the
// start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_launch.h"
#include "test_env.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(ChromiumProfile, TheBrowsersOwnPreferencesStayAndTheProgramsAreAdded) {
    test::ScratchAppData env;
    const fs::path profile = env.root() / "browser";
    test::write_file(profile / "Default" / "Preferences",
                     R"({"browser":{"window_placement":{"left":10}},"partition":{"zoom":1}})");
    auto prepared = prepare_profile(profile);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_FALSE(prepared->damaged);
    const json prefs = json::parse(test::read_file(profile / "Default" / "Preferences"));
    EXPECT_EQ(prefs["browser"]["window_placement"]["left"], 10);
    EXPECT_EQ(prefs["partition"]["zoom"], 1);
    EXPECT_EQ(prefs["browser"]["custom_chrome_frame"], false);
    EXPECT_EQ(prefs["intl"]["accept_languages"], "pt-BR,pt");
    EXPECT_FALSE(fs::exists(profile / "Default" / "Preferences.damaged"));
}

TEST(ChromiumProfile, DamagedPreferencesAreSetAsideAndTheProfileStartsClean) {
    for (const char* damaged : {R"({"browser": 1})", R"({"profile": []})", R"({"translate": "no"})",
                                R"({"intl": null})", "[1, 2]", "{\"browser\": {", "", "\xff\xfe"}) {
        test::ScratchAppData env;
        const fs::path profile = env.root() / "browser";
        test::write_file(profile / "Default" / "Preferences", damaged);
        auto prepared = prepare_profile(profile);
        ASSERT_TRUE(prepared.ok()) << damaged << ": " << prepared.error();
        EXPECT_TRUE(prepared->damaged) << damaged;
        ASSERT_TRUE(prepared->set_aside.has_value()) << damaged;
        EXPECT_EQ(*prepared->set_aside, profile / "Default" / "Preferences.damaged");
        EXPECT_EQ(test::read_file(*prepared->set_aside), damaged);
        const json prefs = json::parse(test::read_file(profile / "Default" / "Preferences"));
        EXPECT_EQ(prefs["browser"], json({{"custom_chrome_frame", false}, {"has_seen_welcome_page", true}}))
            << damaged;
        EXPECT_EQ(prefs["profile"]["password_manager_enabled"], false) << damaged;
        // The next start finds the program's own file and sets nothing aside again.
        auto again = prepare_profile(profile);
        ASSERT_TRUE(again.ok());
        EXPECT_FALSE(again->damaged) << damaged;
    }
}

}  // namespace
}  // namespace mv::platform
