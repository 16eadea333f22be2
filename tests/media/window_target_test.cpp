/*
 * Checks how a capture target becomes a process. The first test covers the parsing of a handle out
 * of the target text alone, the second the whole lookup on a fake desktop, where a readable handle
 * asks for the window's owner and other text is matched against window titles.
 */
#include "media/window_target.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop_windows.h"

namespace mv::media {
namespace {

TEST(WindowTarget, ReadsTheHandleAfterThePrefix) {
    struct Case {
        const char* target;
        std::optional<std::int64_t> handle;
    };
    // The number must end at the end of the text or at a colon, and what follows that colon is
    // ignored: "window:1234:0" gives 1234 but "window:12a" nothing. One sign is allowed and needs
    // a digit after it. A number past INT64_MAX gives no handle instead of wrapping round.
    const std::vector<Case> cases = {
        {"window:1234", 1234},
        {"window:1234:0", 1234},
        {"window:1234:Some title", 1234},
        {"window:+77", 77},
        {"window:-5", -5},
        {"window:9223372036854775807", INT64_MAX},
        {"window:9223372036854775808", std::nullopt},  // overflow
        {"window:", std::nullopt},
        {"window::12", std::nullopt},
        {"window:+", std::nullopt},
        {"window:-", std::nullopt},
        {"window:+-5", std::nullopt},
        {"window:12a", std::nullopt},
        {"window: 12", std::nullopt},
        {"Window:12", std::nullopt},
        {"windo", std::nullopt},
        {"screen:1:0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_handle_of_target(c.target), c.handle) << c.target;
}

platform::WindowFacts window(std::int64_t id, std::string title, std::optional<std::uint32_t> pid,
                             bool visible = true) {
    platform::WindowFacts w;
    w.id = id;
    w.title = std::move(title);
    w.pid = pid;
    w.visible = visible;
    return w;
}

TEST(WindowTarget, ResolvesAProcessByHandleOrByExactTitle) {
    platform::FakeDesktopWindows desktop;
    desktop.windows = {
        window(1, "Hidden game", 50, false), window(2, "Jogo", 60),    window(3, "Jogo", 70),
        window(4, "window:12a", 80),         window(5, "Sem dono", 0), window(6, "Hidden game", 90)};
    // Handles resolve through this table and titles through the windows above; 1234 is in no
    // listed window, so its 444 can only come from here. A pid of 0 counts as no owner in both.
    desktop.owners = {{1234, 444}, {-5, 555}, {99, 0}};
    struct Case {
        std::optional<std::string> target;
        std::optional<std::uint32_t> pid;
    };
    // For "Hidden game" window 1 is skipped as invisible and window 6 answers with 90; for "Jogo"
    // windows 2 and 3 both match, and the earlier one gives 60.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  \t ", std::nullopt},
        {"window:1234", 444u},
        {"window:1234:Jogo", 444u},
        {"window:-5", 555u},
        {"window:99:Jogo", std::nullopt},  // a readable handle with no owner: no title search
        {"window:777", std::nullopt},      // no such window
        {"  Jogo\u00a0", 60u},             // trimmed; the first of two matching windows wins
        {"jogo", std::nullopt},            // letter case counts
        {"Jog", std::nullopt},
        {"Hidden game", 90u},   // invisible windows never match
        {" window:12a ", 80u},  // an unreadable handle is searched as a title, prefix included
        {"Sem dono", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_window_pid(c.target, desktop), c.pid) << c.target.value_or("(none)");
    }
}

}  // namespace
}  // namespace mv::media
