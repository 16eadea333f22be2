// The publisher against an independent WHIP receiver (aiortc), with RTP from the real ffmpeg. These tests
// need the receiver's certificate to be trusted and a network with only loopback: the integration script
// tests/integration/whip_publish.sh prepares both and runs them; on their own they are skipped.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "common/async_runtime.h"
#include "test_env.h"
#include "whip/webrtc_publisher.h"
#include "whip/whip_start.h"
#include "whip_receiver.h"
#include "whip_test_support.h"

namespace mv::whip {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::eventually;
using test::Receiver;
using test::RecordingChannel;

constexpr const char* kToken = "sk_live_9f8e7d6c5b4a";
// How long decoded frames may take to reach a count: bounded, but far beyond what an idle machine needs.
constexpr auto kMediaWait = 60s;

class WhipLive : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("MV_WHIP_LIVE_DIR");
        if (dir == nullptr || std::getenv("MV_WHIP_RECEIVER") == nullptr) {
            GTEST_SKIP() << "run by tests/integration/whip_publish.sh";
        }
        dir_ = dir;
    }

    Result<WhipPublisherPtr> start(const std::string& url, const std::string& token, bool audio,
                                   std::shared_ptr<RecordingChannel> channel, bool simulcast = false) {
        std::promise<Result<WhipPublisherPtr>> done;
        WhipStart whip_start = make_whip_start(runtime_);
        runtime_.spawn([&]() -> asio::awaitable<void> {
            // Built apart from the co_await: g++ 12 destroys temporaries of a co_await expression twice.
            WhipStartRequest request{url, token, channel, audio, false, simulcast};
            auto starting = whip_start(std::move(request));
            done.set_value(co_await std::move(starting));
        });
        return done.get_future().get();
    }

    void close(WhipPublisherPtr& publisher) {
        std::promise<void> done;
        runtime_.spawn([&]() -> asio::awaitable<void> {
            co_await publisher->close();
            done.set_value();
        });
        done.get_future().get();
    }

    // The real ffmpeg sends a flat colour as H.264 and a tone as Opus, as the engine would.
    std::unique_ptr<Child> send_media(std::uint16_t video_port, std::optional<std::uint16_t> audio_port) {
        std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel",
                                      "error",  "-re",          "-f",
                                      "lavfi",  "-i",           "color=c=0x3366cc:size=320x240:rate=30"};
        if (audio_port) {
            for (const char* a : {"-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"}) {
                argv.emplace_back(a);
            }
        }
        for (const char* a :
             {"-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v",
              "baseline", "-pix_fmt", "yuv420p", "-g", "30", "-payload_type", "102", "-f", "rtp"}) {
            argv.emplace_back(a);
        }
        argv.push_back("rtp://127.0.0.1:" + std::to_string(video_port) + "?pkt_size=1200");
        if (audio_port) {
            for (const char* a : {"-map", "1:a", "-c:a", "libopus", "-payload_type", "111", "-f", "rtp"}) {
                argv.emplace_back(a);
            }
            argv.push_back("rtp://127.0.0.1:" + std::to_string(*audio_port) + "?pkt_size=1200");
        }
        return std::make_unique<Child>(argv, (dir_ / "ffmpeg.log").string());
    }

    std::filesystem::path dir_;
    AsyncRuntime runtime_{4, 8};
};

// Every process's command line, to show the stream key is on none of them.
std::string all_command_lines() {
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out.push_back('\n');
    }
    return out;
}

TEST_F(WhipLive, PublishesFramesTheReceiverDecodesAndDeletesTheResourceOnce) {
    Receiver receiver(dir_, "publish", kToken);
    ASSERT_TRUE(receiver.ready());
    auto channel = std::make_shared<RecordingChannel>();
    auto started = start(receiver.url("/api/whip/live"), kToken, true, channel);
    ASSERT_TRUE(started.ok()) << started.error();
    WhipPublisherPtr publisher = std::move(*started);
    auto* webrtc = dynamic_cast<WebRtcPublisher*>(publisher.get());
    ASSERT_NE(webrtc, nullptr);
    EXPECT_EQ(webrtc->resource_url(), receiver.url("/api/whip/resource/1"));
    ASSERT_TRUE(publisher->audio_port().has_value());
    EXPECT_FALSE(publisher->low_port().has_value());
    EXPECT_NE(publisher->video_port(), *publisher->audio_port());

    const std::string offer = receiver.state().value("offer", "");
    EXPECT_NE(offer.find("a=sendonly"), std::string::npos);
    EXPECT_EQ(offer.find("a=recvonly"), std::string::npos);
    EXPECT_EQ(offer.find("a=sendrecv"), std::string::npos);
    EXPECT_NE(offer.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(offer.find(" TCP "), std::string::npos);
    // The receiver knows the tracks by the ids the media server expects.
    EXPECT_EQ(receiver.state()["tracks"],
              nlohmann::ordered_json::parse(
                  R"([{"kind":"video","id":"screen"},{"kind":"audio","id":"screen-audio"}])"))
        << offer;

    auto sender = send_media(publisher->video_port(), publisher->audio_port());
    // Generous for a busy machine: the count is what is judged here, not how fast it came.
    EXPECT_TRUE(eventually([&] { return receiver.state().value("video_frames", 0) >= 60; }, kMediaWait))
        << receiver.state().dump();
    const auto seen = receiver.state();
    EXPECT_EQ(seen["video_size"], nlohmann::ordered_json::array({320, 240}));
    ASSERT_TRUE(seen["video_colour"].is_array());
    const int expected[3] = {0x33, 0x66, 0xcc};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(seen["video_colour"][i].get<int>(), expected[i], 12) << i;
    EXPECT_GT(seen.value("audio_frames", 0), 0);
    EXPECT_EQ(seen.value("bad_auth", -1), 0);
    EXPECT_EQ(seen.value("connection", ""), "connected");
    const std::string command_lines = all_command_lines();
    EXPECT_EQ(command_lines.find(kToken), std::string::npos) << command_lines;

    sender->kill();
    close(publisher);
    close(publisher);  // a second close sends nothing more
    EXPECT_TRUE(eventually([&] { return !receiver.state()["deletes"].empty(); }, 20s));
    const auto deletes = receiver.state()["deletes"];
    ASSERT_EQ(deletes.size(), 1u) << deletes.dump();
    EXPECT_EQ(deletes[0]["path"], "/api/whip/resource/1");
    EXPECT_EQ(deletes[0]["authorised"], true);
    EXPECT_TRUE(channel->messages().empty()) << "a stopped stream sends no \"ended\"";
}

TEST_F(WhipLive, RefusedOrUnreachablePostAnswersItsText) {
    Receiver receiver(dir_, "refuse", kToken);
    ASSERT_TRUE(receiver.ready());
    struct Case {
        std::string url, token, error;
    };
    const Case cases[] = {
        {receiver.url("/api/whip/refused"), kToken,
         "o servidor recusou a transmissão (HTTP 403): transmissão recusada pelo teste"},
        {receiver.url("/api/whip/live"), "another-key",
         "o servidor recusou a transmissão (HTTP 401): bearer token recusado"},
        {"https://127.0.0.1:9/api/whip/live", kToken, "resposta WHIP inválida"},
    };
    for (const Case& c : cases) {
        auto started = start(c.url, c.token, false, std::make_shared<RecordingChannel>());
        ASSERT_FALSE(started.ok()) << c.url;
        EXPECT_EQ(started.error(), c.error);
    }
}

TEST_F(WhipLive, VanishedServerEndsTheStreamWithTheMediaServerText) {
    Receiver receiver(dir_, "vanish", kToken);
    ASSERT_TRUE(receiver.ready());
    auto channel = std::make_shared<RecordingChannel>();
    auto started = start(receiver.url("/api/whip/live"), kToken, false, channel);
    ASSERT_TRUE(started.ok()) << started.error();
    WhipPublisherPtr publisher = std::move(*started);
    auto sender = send_media(publisher->video_port(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return receiver.state().value("video_frames", 0) >= 10; }, kMediaWait));

    receiver.vanish();
    ASSERT_TRUE(channel->wait_for(1, 90s)) << "no \"ended\" after the media server vanished";
    const auto messages = channel->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (nlohmann::ordered_json{{"kind", "ended"},
                                                   {"error", "a conexão com o servidor de mídia caiu"}}));

    sender->kill();
    const auto before = std::chrono::steady_clock::now();
    close(publisher);  // the DELETE finds nobody and is bounded (5 s), so the close cannot hang
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
}

TEST_F(WhipLive, SimulcastOffersBothLayersAndTheMainLayerDecodes) {
    Receiver receiver(dir_, "simulcast", kToken);
    ASSERT_TRUE(receiver.ready());
    auto channel = std::make_shared<RecordingChannel>();
    auto started = start(receiver.url("/api/whip/live"), kToken, false, channel, true);
    ASSERT_TRUE(started.ok()) << started.error();
    WhipPublisherPtr publisher = std::move(*started);
    ASSERT_TRUE(publisher->low_port().has_value());
    EXPECT_FALSE(publisher->audio_port().has_value());
    EXPECT_NE(publisher->video_port(), *publisher->low_port());
    const std::string offer = receiver.state().value("offer", "");
    EXPECT_NE(offer.find("a=simulcast:send f;h"), std::string::npos) << offer;

    // The receiver has no simulcast of its own (it would mix both layers into one track), so only the main
    // layer is fed: its packets carry the MID and RID extensions and must still decode.
    auto sender = send_media(publisher->video_port(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return receiver.state().value("video_frames", 0) >= 30; }, kMediaWait))
        << receiver.state().dump();
    EXPECT_TRUE(channel->messages().empty());
    sender->kill();
    close(publisher);
}

}  // namespace
}  // namespace mv::whip
