/*
 * Checks the browser's argument text, the start switch and the window options built from the
 * manifest. main_window_browser_args either passes the configured text through or rewrites it
 * without the GPU switches, and main_window_options carries that result along with the manifest's
 * sizes, address and title. These are pure value checks that open no window.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "manifest/app_manifest.h"
#include "shell/browser_args.h"

namespace mv::shell {
namespace {

TEST(BrowserArgs, AccelerationOnKeepsTheConfiguredTextWhole) {
    EXPECT_EQ(main_window_browser_args(std::string(manifest::kBrowserArguments), true),
              manifest::kBrowserArguments);
    EXPECT_EQ(main_window_browser_args(std::nullopt, true), "");
}

// With acceleration off the text is split at white space, the three switches are dropped, the rest
// is joined with single spaces in its old order, and the two disabling switches go last.
TEST(BrowserArgs, AccelerationOffDropsExactlyTheThreeGpuSwitches) {
    EXPECT_EQ(main_window_browser_args(std::string(manifest::kBrowserArguments), false),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,WebRtcScreenshareSwEncoding,"
              "CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,AllowAggressiveThrottlingWithWebSocket,"
              "UseEcoQoSForBackgroundProcess,HardwareMediaKeyHandling,MediaSessionService "
              "--autoplay-policy=no-user-gesture-required --disable-renderer-backgrounding "
              "--disable-background-timer-throttling --disable-backgrounding-occluded-windows --disable-gpu "
              "--disable-gpu-compositing");
    // No configured text counts as an empty one, so the result starts with the joining space.
    // Switches are compared whole: "--enable-zero-copy-x" and "--force_high_performance_gpu=1"
    // stay, while "--enable-gpu-rasterization" goes.
    struct Case {
        std::optional<std::string> in;
        std::string want;
    } cases[] = {
        {std::nullopt, " --disable-gpu --disable-gpu-compositing"},
        {"  --a\t--enable-zero-copy\n --b  ", "--a --b --disable-gpu --disable-gpu-compositing"},
        {"--enable-zero-copy-x --force_high_performance_gpu=1 --enable-gpu-rasterization",
         "--enable-zero-copy-x --force_high_performance_gpu=1 --disable-gpu --disable-gpu-compositing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(main_window_browser_args(c.in, false), c.want);
}

// The first argument counts like the others. Case, an added value or a single dash makes it
// another switch.
TEST(BrowserArgs, MinimizedOnlyForTheExactSwitchAnywhere) {
    EXPECT_TRUE(started_minimized({"/usr/bin/mirevalta-desktop", "x", "--minimized"}));
    EXPECT_TRUE(started_minimized({"--minimized"}));
    EXPECT_FALSE(
        started_minimized({"/usr/bin/mirevalta-desktop", "--Minimized", "--minimized=1", "-minimized"}));
}

TEST(MainWindow, OptionsComeFromTheManifestEntry) {
    const manifest::AppManifest m = manifest::build_manifest();
    const manifest::WindowSettings* entry = m.window("main");
    ASSERT_NE(entry, nullptr);
    // The first flag is the acceleration and the second the minimised start: true, false gives a
    // visible window with the manifest's arguments untouched, and false, true below gives a hidden
    // one with the GPU turned off.
    const auto shown = main_window_options(*entry, true, false, "script");
    EXPECT_EQ(shown.label, "main");
    EXPECT_EQ(shown.url, "http://app.localhost/index.html");
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 800);
    EXPECT_EQ(shown.min_width, 940);
    EXPECT_EQ(shown.min_height, 600);
    EXPECT_FALSE(shown.decorations);
    EXPECT_EQ(shown.title, "Mirevalta");
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.init_script, "script");
    EXPECT_EQ(shown.confine_to, "http://app.localhost/");
    EXPECT_EQ(shown.browser_args, manifest::kBrowserArguments);

    const auto hidden = main_window_options(*entry, false, true, "script");
    EXPECT_FALSE(hidden.visible);
    EXPECT_TRUE(hidden.browser_args.ends_with("--disable-gpu --disable-gpu-compositing"));
}

}  // namespace
}  // namespace mv::shell
