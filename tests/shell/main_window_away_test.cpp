#include "shell/main_window_away.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>

#include "quiet_web_window.h"

namespace mv::shell {
namespace {

using namespace std::chrono_literals;

// The main window as the browser keeps it: hidden, shown or minimised; a minimise asked before the browser
// has made the window is lost, as the page engine's is.
class StateWindow final : public test::QuietWebWindow {
  public:
    StateWindow() : QuietWebWindow("main") {}
    void show() override { visible = true; }
    void hide() override {
        visible = false;
        minimized = false;
    }
    void minimize() override {
        ++minimize_calls;
        if (minimize_calls > lost_minimizes) minimized = true;
    }
    void unminimize() override { minimized = false; }
    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return visible && minimized; }
    bool is_focused() const override { return false; }

    bool visible = true;
    bool minimized = false;
    int lost_minimizes = 0;
    int minimize_calls = 0;
};

class OneWindow final : public test::FixedWebHost {
  public:
    platform::WebWindow* find_window(const std::string& label) override {
        return label == "main" ? &main : nullptr;
    }
    StateWindow main;
};

// Runs the main loop until `done` or for `span` at most.
template <typename Done>
void run_main_loop_until(Done done, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!done() && std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    }
}

TEST(MainWindowAway, AClosePutsTheWindowInTheTrayOnlyWhereATrayHostCanBringItBack) {
    OneWindow host;
    MainWindowAway away(host);
    away.set_tray_host(true);
    EXPECT_TRUE(away.on_close_requested()) << "the close is cancelled";
    EXPECT_FALSE(host.main.visible) << "hidden into the tray";

    host.main.show();
    away.set_tray_host(false);
    EXPECT_TRUE(away.on_close_requested()) << "the close is cancelled";
    EXPECT_TRUE(host.main.is_visible());
    EXPECT_TRUE(host.main.is_minimized()) << "minimised to the taskbar, still in reach";

    OneWindow none_yet;
    none_yet.main.visible = false;
    MainWindowAway without_window(none_yet);
    EXPECT_TRUE(without_window.on_close_requested());
}

TEST(MainWindowAway, AStartAtLogonStaysHiddenWithATrayAndIsMinimisedOnceTheBrowserHasTheWindowWithout) {
    struct Case {
        const char* what;
        bool tray_host;
        int lost_minimizes;  // asks that come before the browser knows the window
        bool visible, minimized;
    };
    const Case cases[] = {
        {"tray host: stays hidden", true, 0, false, false},
        {"no tray host, the window ready", false, 0, true, true},
        {"no tray host, the window made a while later", false, 5, true, true},
        {"no window manager: never minimised, shown", false, 1000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneWindow host;
        host.main.visible = false;  // made hidden, as a start at logon makes it
        host.main.lost_minimizes = c.lost_minimizes;
        MainWindowAway away(host, 1s);  // gives up after 10 tries
        away.set_tray_host(c.tray_host);
        away.started_minimized();
        // Until minimised, or until the asking has ended; a loaded machine only makes it slower.
        int calls = -1;
        auto since = std::chrono::steady_clock::now();
        const auto minimised_or_given_up = [&] {
            if (host.main.is_minimized()) return true;
            if (host.main.minimize_calls != calls) {
                calls = host.main.minimize_calls;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > 1s;  // no more asking
        };
        run_main_loop_until(minimised_or_given_up, 30s);
        EXPECT_EQ(host.main.is_visible(), c.visible);
        EXPECT_EQ(host.main.is_minimized(), c.minimized);
        if (c.minimized) {
            EXPECT_EQ(host.main.minimize_calls, c.lost_minimizes + 1) << "no asking once done";
        }
        EXPECT_LE(host.main.minimize_calls, 10) << "the asking ends";
    }
}

TEST(MainWindowAway, AHiddenWindowComesBackMinimisedWhenTheTrayHostGoes) {
    OneWindow host;
    MainWindowAway away(host);
    away.set_tray_host(true);
    away.on_close_requested();
    ASSERT_FALSE(host.main.is_visible());
    away.set_tray_host(false);
    run_main_loop_until([&] { return host.main.is_minimized(); }, 10s);
    EXPECT_TRUE(host.main.is_visible());
    EXPECT_TRUE(host.main.is_minimized());

    // A shown window is left as it is when the host goes; one that comes back changes nothing at once.
    host.main.unminimize();
    away.set_tray_host(true);
    away.set_tray_host(false);
    run_main_loop_until([] { return false; }, 300ms);
    EXPECT_TRUE(host.main.is_visible());
    EXPECT_FALSE(host.main.is_minimized());
}

// At logon the program can start before the desktop's panel.
TEST(MainWindowAway, AStartAtLogonGoesIntoTheTrayOnceAHostComesUnlessTheUserOpenedItFirst) {
    for (const bool opened_first : {false, true}) {
        SCOPED_TRACE(opened_first ? "opened first" : "left alone");
        OneWindow host;
        host.main.visible = false;
        MainWindowAway away(host, 1s);
        away.started_minimized();
        ASSERT_TRUE(host.main.is_minimized());
        if (opened_first) away.show();
        away.set_tray_host(true);
        EXPECT_EQ(host.main.is_visible(), opened_first);
        // Later a close hides it into the tray.
        host.main.show();
        away.on_close_requested();
        EXPECT_FALSE(host.main.is_visible());
        // A host that goes and comes back later does not hide a window the user minimised.
        away.set_tray_host(false);
        run_main_loop_until([&] { return host.main.is_minimized(); }, 10s);
        away.set_tray_host(true);
        EXPECT_TRUE(host.main.is_minimized());
    }
}

TEST(MainWindowAway, AWindowTheUserOpensWhileAMinimiseIsStillAskedForStaysOpen) {
    OneWindow host;
    host.main.visible = false;
    host.main.lost_minimizes = 2;  // the browser has not made the window yet
    MainWindowAway away(host, 1s);
    away.started_minimized();
    away.show();                   // the tray's item, a second start
    host.main.lost_minimizes = 0;  // the browser has it now: a minimise still asked for would take
    run_main_loop_until([&] { return host.main.is_minimized(); }, 500ms);
    EXPECT_TRUE(host.main.is_visible());
    EXPECT_FALSE(host.main.is_minimized());
    EXPECT_EQ(host.main.minimize_calls, 1);
}

}  // namespace
}  // namespace mv::shell
