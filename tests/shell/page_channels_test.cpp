#include "shell/page_channels.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>

#include "media/loopback_capture.h"
#include "quiet_web_window.h"
#include "shell/app_audio.h"

namespace mv::shell {
namespace {

using namespace std::chrono_literals;

// A window that only keeps the scripts run in it.
class ScriptWindow final : public test::QuietWebWindow {
  public:
    using QuietWebWindow::QuietWebWindow;
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    std::vector<std::string> scripts;
};

class Windows final : public test::FixedWebHost {
  public:
    platform::WebWindow* find_window(const std::string& label) override {
        if (label == "main") return &main;
        if (label == "other") return &other;
        return nullptr;
    }
    ScriptWindow main{"main"}, other{"other"};
};

void run_main_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(PageChannels, ASendFailsOnceThePageClosedTheChannelStartedAnewOrItsWindowIsGone) {
    Windows host;
    PageChannels channels(host);
    const nlohmann::ordered_json message = {{"n", 1}};

    ChannelPtr kept = channels.open("main", 1);
    ChannelPtr closed_by_page = channels.open("main", 2);
    ChannelPtr other_window = channels.open("other", 2);
    ChannelPtr in_gone_window = channels.open("gone", 1);
    EXPECT_TRUE(kept->send_json(message));
    run_main_loop();
    ASSERT_EQ(host.main.scripts.size(), 1u);
    EXPECT_NE(host.main.scripts[0].find("\"ch\":1"), std::string::npos);

    EXPECT_TRUE(channels.handle_page_message("__mv_channel_closed", "main", R"({"ch":2})"));
    EXPECT_FALSE(closed_by_page->send_json(message));
    EXPECT_TRUE(channels.handle_page_message("__mv_channel_closed", "main", "not json"))
        << "ignored, no throw";
    EXPECT_FALSE(channels.handle_page_message("app_audio_stop", "main", "{}")) << "not the bridge's own";

    // The first send to a window that is gone is taken before the window is looked for; the next fails.
    EXPECT_TRUE(in_gone_window->send_json(message));
    run_main_loop();
    EXPECT_FALSE(in_gone_window->send_bytes(std::vector<std::uint8_t>{1, 2}));

    // The same id given out again: the old channel belongs to a document that is gone.
    ChannelPtr again = channels.open("main", 1);
    EXPECT_FALSE(kept->send_json(message));
    EXPECT_TRUE(again->send_json(message));

    // A new document in "main" ends every channel of that window and no other.
    EXPECT_TRUE(channels.handle_page_message("__mv_page_started", "main", "{}"));
    EXPECT_FALSE(again->send_json(message));
    EXPECT_TRUE(other_window->send_json(message));
    run_main_loop();
    // Also the message sent just before the page started anew is not run in the new document.
    EXPECT_EQ(host.main.scripts.size(), 1u) << "nothing reaches a page after its channel closed";
    EXPECT_EQ(host.other.scripts.size(), 1u);
}

class EndlessSource final : public platform::AppAudioSource {
  public:
    void wait_and_drain(std::chrono::milliseconds max_wait, const platform::AudioPacketFn& on_packet,
                        const platform::AudioStreamGoneFn&) override {
        std::this_thread::sleep_for(max_wait);
        on_packet(1, std::vector<float>(960, 0.5f));
    }
};

// The page's sound capture ends by itself once the page has closed the channel it sends on.
TEST(PageChannels, ASoundCaptureEndsWhenItsPageClosedItsChannel) {
    Windows host;
    PageChannels channels(host);
    auto stop = media::make_stop_flag();
    ASSERT_TRUE(media::start_loopback_capture_with(
                    [](std::uint32_t, bool) -> Result<std::unique_ptr<platform::AppAudioSource>> {
                        return std::unique_ptr<platform::AppAudioSource>(std::make_unique<EndlessSource>());
                    },
                    2s, 1, false, stop, send_audio_chunk(channels.open("main", 5)))
                    .ok());
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (host.main.scripts.empty() && std::chrono::steady_clock::now() < until) {
        run_main_loop();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(host.main.scripts.empty()) << "the capture sent nothing";
    EXPECT_FALSE(stop->load());
    channels.handle_page_message("__mv_channel_closed", "main", R"({"ch":5})");
    EXPECT_TRUE(media::wait_for_capture_threads(3s)) << "the capture went on after its channel closed";
    EXPECT_TRUE(stop->load()) << "the capture raised its own flag";
    run_main_loop();
}

}  // namespace
}  // namespace mv::shell
