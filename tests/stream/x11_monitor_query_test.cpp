/*
 * Checks how a monitor's number becomes an X11 capture rectangle, and the error texts for an
 * unknown number and an unset DISPLAY, using a fixed monitor list and a DISPLAY value set by the
 * test.
 */
#include "stream/x11_monitor_query.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mv::stream {
namespace {

class TwoMonitors final : public platform::DesktopWindows {
  public:
    std::vector<platform::DisplayOutput> outputs() override {
        // Edges are left, top, right, bottom: the second monitor is 4480 - 1920 = 2560 wide and
        // 1240 - (-200) = 1440 high.
        return {{0, "DP-1", {0, 0, 1920, 1080}}, {2, "HDMI-1", {1920, -200, 4480, 1240}}};
    }
    std::vector<platform::WindowFacts> top_level_windows() override { return {}; }
    std::optional<std::uint32_t> window_pid(std::int64_t) override { return std::nullopt; }
};

TEST(X11MonitorQuery, AnswersTheMonitorsRectangleOnTheDisplay) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::setenv("DISPLAY", ":7", 1);
    TwoMonitors windows;
    X11MonitorQuery query = x11_monitor_query(windows);
    const Result<X11Capture> second = query(2);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second->display, ":7");
    EXPECT_EQ(second->x, 1920);
    EXPECT_EQ(second->y, -200);
    EXPECT_EQ(second->width, 2560u);
    EXPECT_EQ(second->height, 1440u);
    // Number 1 is used up by a monitor that could not be read.
    EXPECT_EQ(query(1).error(), "monitor 1 not found");
    ::unsetenv("DISPLAY");
    // The query was made while DISPLAY was set, so this shows the variable is read at each call.
    EXPECT_EQ(query(0).error(), "DISPLAY is not set");
    if (old) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace mv::stream
