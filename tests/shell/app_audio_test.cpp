/*
 * Tests how sound capture is started, replaced and stopped, with a fake window list and a fake
 * capture in place of the system's. A start looks up the window title, calls the fake with a
 * process id, an include choice, a stop flag and a sink, and the fixture keeps these for the test
 * to inspect. The running capture is remembered outside the fixture, so the order of starts and
 * stops matters. Sound pushed into the sink comes out at the recording channel.
 */
#include "shell/app_audio.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop_windows.h"

namespace mv::shell {
namespace {

class RecordingChannel final : public Channel {
  public:
    bool send_json(const nlohmann::ordered_json&) override { return accept; }
    // Records the bytes before answering, so a refused message is in sent as well.
    bool send_bytes(std::span<const std::uint8_t> bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
        return accept;
    }
    std::vector<std::vector<std::uint8_t>> sent;
    bool accept = true;
};

// stop refers to the same flag as the code under test, so a later stop shows here.
struct Start {
    std::uint32_t pid;
    bool include;
    media::StopFlag stop;
};

class AppAudio : public testing::Test {
  protected:
    AppAudio() {
        platform::WindowFacts own;
        own.visible = true;
        own.title = "Mirevalta";
        own.pid = kOwnPid;
        // Copied from the program's own window, so it is visible too and differs in title and
        // process id.
        platform::WindowFacts other = own;
        other.title = "Jogo";
        other.pid = 4321;
        desktop_.windows = {own, other};
        facilities_.start = [this](std::uint32_t pid, bool include, media::StopFlag stop,
                                   media::AudioSinkPtr sink) -> Status {
            // The call is recorded before the failure is returned, so a failed start can be
            // examined as starts_[1].
            starts_.push_back({pid, include, stop});
            sink_ = std::move(sink);
            if (!fail_with_.empty()) return fail(fail_with_);
            return {};
        };
    }
    // app_audio_stop takes no argument and acts on state that outlives this object; without it one
    // test's capture would still count as running in the next.
    ~AppAudio() override { app_audio_stop(); }

    static constexpr std::uint32_t kOwnPid = 1000;
    platform::FakeDesktopWindows desktop_;
    // Built from desktop_, which therefore has to be declared first.
    AppAudioFacilities facilities_{desktop_, kOwnPid, {}};
    std::vector<Start> starts_;
    media::AudioSinkPtr sink_;
    std::string fail_with_;
    std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
};

TEST_F(AppAudio, ChoosesTheApplicationOrTheWholeSystem) {
    struct Case {
        std::optional<std::string> title;
        std::string mode;
        std::uint32_t pid;
    };
    // With no matching window, the program's own process id goes with include off: the sound of
    // the system except its own. " Jogo " shows that the title is trimmed before the search.
    const std::vector<Case> cases = {
        {std::nullopt, "system", kOwnPid},
        {"Nenhuma janela", "system", kOwnPid},
        {"Mirevalta", "system", kOwnPid},  // the program's own window
        {" Jogo ", "app", 4321},
    };
    for (const auto& c : cases) {
        starts_.clear();
        const auto mode = app_audio_start(c.title, channel_, facilities_);
        ASSERT_TRUE(mode) << mode.error();
        EXPECT_EQ(*mode, c.mode);
        ASSERT_EQ(starts_.size(), 1u);
        EXPECT_EQ(starts_[0].pid, c.pid);
        EXPECT_EQ(starts_[0].include, c.mode == "app");  // include mode only for an application
    }
}

TEST_F(AppAudio, ANewStartStopsTheCaptureBeforeItAndStopStopsTheLast) {
    ASSERT_TRUE(app_audio_start(std::nullopt, channel_, facilities_));
    ASSERT_TRUE(app_audio_start(std::string("Jogo"), channel_, facilities_));
    ASSERT_EQ(starts_.size(), 2u);
    // The two flags are separate: the second start sets the first one and leaves its own clear.
    EXPECT_TRUE(starts_[0].stop->load());
    EXPECT_FALSE(starts_[1].stop->load());
    app_audio_stop();
    EXPECT_TRUE(starts_[1].stop->load());
    app_audio_stop();  // nothing running: nothing happens
}

TEST_F(AppAudio, AFailedStartAnswersTheCapturesTextAndLeavesNothingToStop) {
    ASSERT_TRUE(app_audio_start(std::nullopt, channel_, facilities_));
    fail_with_ = "tempo esgotado ao abrir o áudio";
    const auto failed = app_audio_start(std::nullopt, channel_, facilities_);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "tempo esgotado ao abrir o áudio");
    EXPECT_TRUE(starts_[0].stop->load());  // the earlier capture was told to stop
    // The failed capture's flag was never stored: a later stop does not touch it.
    starts_[1].stop->store(false);
    app_audio_stop();
    EXPECT_FALSE(starts_[1].stop->load());
}

TEST_F(AppAudio, TheSinkSendsEachChunkAsOneBinaryMessageUntilASendFails) {
    ASSERT_TRUE(app_audio_start(std::nullopt, channel_, facilities_));
    std::vector<std::uint8_t> chunk(media::kChunkBytes, 7);
    EXPECT_TRUE(sink_->push(chunk));
    channel_->accept = false;
    EXPECT_FALSE(sink_->push(chunk));
    // Two messages, because the refused one was recorded too; the sink did try to send it before
    // answering false.
    ASSERT_EQ(channel_->sent.size(), 2u);
    EXPECT_EQ(channel_->sent[0], chunk);
    // Compared with a count taken just before, so the test does not depend on how many others hold
    // the channel.
    const long holders = channel_.use_count();
    sink_.reset();  // releasing the sink gives up the channel
    EXPECT_EQ(channel_.use_count(), holders - 1);
}

}  // namespace
}  // namespace mv::shell
