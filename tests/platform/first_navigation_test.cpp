// When the main window leaves its start page: once, and only when both the init script is in place and the
// start page was shown (or the window could not show it), whatever order the two come in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/first_navigation.h"

namespace mv::platform {
namespace {

// Feeds the events in order ('s' the script is ready, 'p' the start page was shown) and tells after which
// event the navigation left ("" for never).
std::string leaves_after(bool shown_window, const std::string& events) {
    FirstNavigation gate(shown_window);
    std::string left;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool go = events[i] == 's' ? gate.script_ready() : gate.start_page_shown();
        if (go) left += std::to_string(i);
    }
    return left;
}

TEST(FirstNavigation, LeavesOnceWhenTheScriptIsReadyAndTheStartPageWasShown) {
    struct Case {
        bool shown_window;
        const char* events;
        const char* leaves_after;
    };
    for (const Case& c : std::vector<Case>{
             {true, "s", ""},     // a shown window waits for its start page
             {true, "sp", "1"},   // the paint (or the deadline) after the script
             {true, "ps", "1"},   // the script after the paint
             {true, "spp", "1"},  // a second paint or a late deadline does not navigate again
             {true, "pps", "2"},
             {false, "s", "0"},  // a hidden window cannot paint: it goes as soon as the script is in
             {false, "sp", "0"},
             {false, "ps", "1"},
             {true, "p", ""},  // never before the script is in place: the bridge exists first
             {false, "", ""},
         })
        EXPECT_EQ(leaves_after(c.shown_window, c.events), c.leaves_after)
            << c.shown_window << " " << c.events;
}

TEST(FirstNavigation, ListensForThePaintOnlyWhileItMatters) {
    FirstNavigation hidden(false);
    EXPECT_FALSE(hidden.waiting_for_paint());
    FirstNavigation shown(true);
    EXPECT_TRUE(shown.waiting_for_paint());
    EXPECT_FALSE(shown.script_ready());
    EXPECT_TRUE(shown.waiting_for_paint());
    EXPECT_TRUE(shown.start_page_shown());
    EXPECT_FALSE(shown.waiting_for_paint());
}

}  // namespace
}  // namespace mv::platform
