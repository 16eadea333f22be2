// A failed browser is started again from the main loop, after the report of its failure has returned: that
// restart must never outlive a quit, nor the browser object it belongs to, and one failure reported twice
// is one restart.
#include "platform/linux/chromium_browser.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mv::platform::chromium {
namespace {

// Runs what the main loop has ready, as the program's loop would between two events.
void run_main_loop_briefly() {
    for (int i = 0; i < 50; ++i)
        if (!g_main_context_iteration(nullptr, FALSE)) break;
}

struct Seen {
    int restarts = 0;
    int stops = 0;
    std::vector<std::string> lines;
};

BrowserEvents events_into(const std::shared_ptr<Seen>& seen) {
    BrowserEvents e;
    e.restart = [seen]() -> Status {
        ++seen->restarts;
        return {};
    };
    e.stop = [seen] { ++seen->stops; };
    return e;
}

class ChromiumBrowserRestart : public ::testing::Test {
  protected:
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    HostLog log{[seen = seen](std::string_view, std::string_view text) { seen->lines.emplace_back(text); }};
};

TEST_F(ChromiumBrowserRestart, AFailureIsOneRestartFromTheMainLoop) {
    ChromiumBrowser browser({}, log, events_into(seen));
    browser.on_closed("the pipe closed");
    browser.on_closed("the main window was closed");
    EXPECT_EQ(seen->restarts, 0) << "the report is still on the stack";
    run_main_loop_briefly();
    EXPECT_EQ(seen->restarts, 1);
    ASSERT_EQ(seen->lines.size(), 1u);
    EXPECT_EQ(seen->lines[0],
              "o navegador das páginas terminou (the pipe closed): reiniciando e recarregando a página");
    // A later failure is a failure of its own.
    browser.on_closed("the pipe closed");
    run_main_loop_briefly();
    EXPECT_EQ(seen->restarts, 2);
}

TEST_F(ChromiumBrowserRestart, AQuitOrTheEndOfTheBrowserCancelsAPostedRestart) {
    {
        ChromiumBrowser browser({}, log, events_into(seen));
        browser.on_closed("the pipe closed");
        browser.stop();
        run_main_loop_briefly();
        EXPECT_EQ(seen->restarts, 0);
        browser.on_closed("the pipe closed");
        run_main_loop_briefly();
        EXPECT_EQ(seen->restarts, 0);
    }
    {
        auto browser = std::make_unique<ChromiumBrowser>(BrowserSetup{}, log, events_into(seen));
        browser->on_closed("the pipe closed");
        browser.reset();
        run_main_loop_briefly();
        EXPECT_EQ(seen->restarts, 0);
    }
}

}  // namespace
}  // namespace mv::platform::chromium
