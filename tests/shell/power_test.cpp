#include "shell/power.h"

#include <gtest/gtest.h>

#include "power_fake_bus.h"

namespace mv::shell {
namespace {

constexpr const char* kScreenSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
  <method name="UnInhibit"><arg type="u" direction="in"/></method>
</interface></node>)";

std::vector<std::string> methods(const std::vector<test::FakeBusService::Call>& calls) {
    std::vector<std::string> names;
    for (const auto& c : calls)
        names.push_back(c.method);
    return names;
}

// One test, since the session has one such name to own.
TEST(KeepAwake, HoldsOneInhibitionOfTheSessionAndWithdrawsIt) {
    if (!test::FakeBusService::bus_available()) GTEST_SKIP() << "no session bus";
    {
        auto request = platform::make_awake_request();
        keep_awake(true, *request);  // nobody owns the name yet: nothing fails, nothing is held
        test::FakeBusService screensaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                         kScreenSaverXml, {{"Inhibit", "(uint32 7,)"}});
        ASSERT_TRUE(screensaver.running());
        keep_awake(true, *request);  // so the next call tries again
        EXPECT_EQ(methods(screensaver.calls()), std::vector<std::string>{"Inhibit"});
        keep_awake(false, *request);
    }
    test::FakeBusService screensaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                     kScreenSaverXml, {{"Inhibit", "(uint32 4242,)"}, {"UnInhibit", ""}});
    ASSERT_TRUE(screensaver.running());
    {
        auto request = platform::make_awake_request();
        keep_awake(true, *request);
        keep_awake(true, *request);  // the same as one
        EXPECT_EQ(methods(screensaver.calls()), std::vector<std::string>{"Inhibit"});
        EXPECT_EQ(screensaver.calls()[0].args, "('Mirevalta', 'chamada ou transmissão')");
        keep_awake(false, *request);
        keep_awake(false, *request);
        ASSERT_EQ(methods(screensaver.calls()), (std::vector<std::string>{"Inhibit", "UnInhibit"}));
        EXPECT_EQ(screensaver.calls()[1].args, "(4242,)");  // the cookie it was given
        keep_awake(true, *request);
    }
    // The request ends with its owner.
    EXPECT_EQ(methods(screensaver.calls()),
              (std::vector<std::string>{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit"}));
}

}  // namespace
}  // namespace mv::shell
