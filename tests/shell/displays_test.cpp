/*
 * Checks how monitors and open windows become JSON lists. The input is plain facts, given directly
 * or through fakes: native_monitors names and measures the outputs, select_windows filters, clips
 * and places the windows, and native_windows works from the desktop and the process table
 * together. Frames are left, top, right and bottom in desktop coordinates, while a listed window
 * has a width and height and a position relative to its monitor.
 */
#include "shell/displays.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop_windows.h"
#include "platform/fake/fake_process_table.h"

namespace mv::shell {
namespace {

using platform::DisplayOutput;
using platform::ScreenRect;
using platform::WindowFacts;

TEST(NativeMonitors, NamesAndMeasuresEachOutputInItsOrder) {
    platform::FakeDesktopWindows desktop;
    desktop.monitors = {{0, "\\\\.\\DISPLAY1", {0, 0, 2560, 1440}},
                        {2, "HDMI-1", {-1920, 0, 0, 1080}},
                        {3, "DP-2\\\\.\\x", {0, 1440, 1920, 2520}}};
    const auto monitors = native_monitors(desktop);
    EXPECT_EQ(to_json(monitors).dump(),
              R"j([{"index":0,"name":"Tela 1 (DISPLAY1)","width":2560,"height":1440,"primary":true},)j"
              R"j({"index":2,"name":"Tela 3 (HDMI-1)","width":1920,"height":1080,"primary":false},)j"
              R"j({"index":3,"name":"Tela 4 (DP-2x)","width":1920,"height":1080,"primary":false}])j");
    desktop.monitors.clear();
    EXPECT_EQ(to_json(native_monitors(desktop)).dump(), "[]");
}

// Gives a window that is listed as long as its title and frame are fit, so a case changes just the
// one thing it is about. The default pid 50 is jogo.exe in the process lists below.
WindowFacts facts(std::string title, ScreenRect frame, std::optional<std::uint32_t> pid = 50) {
    WindowFacts w;
    w.visible = true;
    w.title = std::move(title);
    w.frame = frame;
    w.pid = pid;
    return w;
}

TEST(NativeWindows, FiltersClipsAndPlacesWindowsOnTheirMonitors) {
    const std::vector<DisplayOutput> outputs = {{0, "A", {0, 0, 1920, 1080}},
                                                {1, "B", {1920, 0, 3840, 1080}}};
    // Pid 60 has an empty name, which must stay apart from having none: it is listed as an empty
    // string, while a pid not found here, such as 70, gives nullopt.
    const std::vector<platform::ProcessEntry> snapshot = {{50, 1, "jogo.exe"}, {60, 1, ""}, {99, 1, "self"}};
    const ScreenRect ok{100, 100, 900, 700};
    struct Case {
        const char* what;
        WindowFacts window;
        std::optional<WindowInfo> listed;
    };
    // Changes a copy and returns it, so that a case fits in one expression.
    auto with = [](WindowFacts w, auto change) {
        change(w);
        return w;
    };
    // Size and position come from the part inside the chosen monitor. A frame from 1800 to 2400
    // covers 120 of the first monitor and 480 of the second, so it is listed on the second with x
    // 0 and width 480. One starting at 2000 there gets x 2000 - 1920 = 80. The smallest size kept
    // is 200 by 120; one less either way drops the window.
    const std::vector<Case> cases = {
        {"a plain window", facts("Jogo", ok), WindowInfo{"Jogo", "jogo.exe", 0, 100, 100, 800, 600}},
        {"trimmed title", facts(" \t Jogo \u3000", ok),
         WindowInfo{"Jogo", "jogo.exe", 0, 100, 100, 800, 600}},
        {"only spaces", facts("   ", ok), std::nullopt},
        {"no title", facts("", ok), std::nullopt},
        {"minimised", with(facts("Jogo", ok), [](auto& w) { w.minimised = true; }), std::nullopt},
        {"invisible", with(facts("Jogo", ok), [](auto& w) { w.visible = false; }), std::nullopt},
        {"tool window", with(facts("Jogo", ok), [](auto& w) { w.tool = true; }), std::nullopt},
        {"cloaked", with(facts("Jogo", ok), [](auto& w) { w.cloaked = true; }), std::nullopt},
        {"the desktop's own", facts("Program Manager", ok), std::nullopt},
        {"case matters there", facts("program manager", ok),
         WindowInfo{"program manager", "jogo.exe", 0, 100, 100, 800, 600}},
        {"the program's own", facts("Mirevalta", ok, 99), std::nullopt},
        {"frame unreadable", with(facts("Jogo", ok), [](auto& w) { w.frame.reset(); }), std::nullopt},
        {"partly off its monitor", facts("Jogo", {-100, 0, 700, 500}),
         WindowInfo{"Jogo", "jogo.exe", 0, 0, 0, 700, 500}},
        {"on the second monitor", facts("Jogo", {2000, 50, 2400, 450}),
         WindowInfo{"Jogo", "jogo.exe", 1, 80, 50, 400, 400}},
        {"over both: the one it covers most", facts("Jogo", {1800, 0, 2400, 500}),
         WindowInfo{"Jogo", "jogo.exe", 1, 0, 0, 480, 500}},
        {"199 wide", facts("Jogo", {0, 0, 199, 500}), std::nullopt},
        {"119 high", facts("Jogo", {0, 0, 500, 119}), std::nullopt},
        {"200 × 120", facts("Jogo", {0, 0, 200, 120}), WindowInfo{"Jogo", "jogo.exe", 0, 0, 0, 200, 120}},
        {"visible part too narrow", facts("Jogo", {1800, 0, 1990, 500}), std::nullopt},
        {"not reaching into any monitor", facts("Jogo", {5000, 5000, 6000, 6000}), std::nullopt},
        {"a process not in the snapshot", facts("Jogo", ok, 70),
         WindowInfo{"Jogo", std::nullopt, 0, 100, 100, 800, 600}},
        {"no owner known", facts("Jogo", ok, std::nullopt),
         WindowInfo{"Jogo", std::nullopt, 0, 100, 100, 800, 600}},
        {"an empty process name", facts("Jogo", ok, 60), WindowInfo{"Jogo", "", 0, 100, 100, 800, 600}},
    };
    for (const auto& c : cases) {
        // One window per call, so a failure points to its case. The 99 is the program's own
        // process id, whose windows are left out.
        const auto list = select_windows(std::vector{c.window}, outputs, snapshot, 99);
        if (c.listed) {
            ASSERT_EQ(list.size(), 1u) << c.what;
            EXPECT_EQ(list[0], *c.listed) << c.what;
        } else {
            EXPECT_TRUE(list.empty()) << c.what;
        }
    }
}

TEST(NativeWindows, TitlesAreCutAt255Utf16Units) {
    const std::string a255(255, 'a');
    EXPECT_EQ(cut_to_utf16_units(a255 + "bc", 255), a255);
    // A character outside the basic plane takes two units; cut in half it is replaced.
    const std::string emoji = "\xF0\x9F\x8E\xAE";
    // 254 letters and the two units of the emoji make 256, so the cut at 255 falls between its
    // halves. With 253 letters the emoji ends exactly at the limit and stays whole.
    EXPECT_EQ(cut_to_utf16_units(std::string(254, 'a') + emoji, 255), std::string(254, 'a') + "\xEF\xBF\xBD");
    EXPECT_EQ(cut_to_utf16_units(std::string(253, 'a') + emoji + "b", 255), std::string(253, 'a') + emoji);
    // A byte that is not valid UTF-8 is replaced as well, even though the text is far below the
    // limit.
    EXPECT_EQ(cut_to_utf16_units("ol\xff", 255), "ol\xEF\xBF\xBD");
}

TEST(NativeWindows, AnswersCompactJsonInTheKeysOrderAndNothingWithoutMonitors) {
    platform::FakeDesktopWindows desktop;
    platform::FakeProcessTable table;
    table.own = 99;
    table.processes = {{50, 1, "jogo.exe"}};
    // Pid 7 is not in the process table, so its window is still listed, with a null exe. The
    // quotes in the first title check the JSON escaping.
    desktop.windows = {facts("Jogo \"1\"", {10, 20, 810, 620}), facts("Sem processo", {0, 0, 300, 300}, 7)};
    // A listed window needs a monitor to be placed on, so without monitors the answer is an empty
    // list, not an error.
    EXPECT_EQ(to_json(native_windows(desktop, table)).dump(), "[]");
    desktop.monitors = {{0, "A", {0, 0, 1920, 1080}}};
    EXPECT_EQ(
        to_json(native_windows(desktop, table)).dump(),
        R"j([{"title":"Jogo \"1\"","exe":"jogo.exe","monitorIndex":0,"x":10,"y":20,"width":800,"height":600},)j"
        R"j({"title":"Sem processo","exe":null,"monitorIndex":0,"x":0,"y":0,"width":300,"height":300}])j");
}

}  // namespace
}  // namespace mv::shell
