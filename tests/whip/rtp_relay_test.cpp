#include "whip/rtp_relay.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "common/async_runtime.h"
#include "whip_test_support.h"

namespace mv::whip {
namespace {

using namespace std::chrono_literals;
using test::eventually;

class RecordingTrack final : public RtpTrack {
  public:
    bool write(std::span<std::uint8_t> buffer, std::size_t length) override {
        std::lock_guard lock(mutex_);
        packets_.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        return length > 0;
    }
    std::vector<std::vector<std::uint8_t>> packets() {
        std::lock_guard lock(mutex_);
        return packets_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> packets_;
};

// A sender of datagrams to one loopback port, from its own port.
class Sender {
  public:
    explicit Sender(asio::thread_pool::executor_type ex)
        : socket_(ex, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0)) {}
    void send(std::uint16_t port, std::size_t size, std::uint8_t fill) {
        std::vector<std::uint8_t> bytes(size, fill);
        socket_.send_to(asio::buffer(bytes),
                        asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    }

  private:
    asio::ip::udp::socket socket_;
};

struct Relay {
    std::shared_ptr<RtpRelay> relay;
    std::uint16_t port;
};

class RtpRelayTest : public ::testing::Test {
  protected:
    Relay start(RtpTrackPtr track, Flag raise, Flag gate) {
        auto executor = runtime_.executor();
        auto bound = bind_loopback_socket(executor);
        EXPECT_TRUE(bound.ok());
        return {RtpRelay::spawn(executor, std::move(bound->socket), std::move(track), std::move(raise),
                                std::move(gate)),
                bound->port};
    }
    AsyncRuntime runtime_{2, 1};
};

TEST_F(RtpRelayTest, AudioIsDroppedUntilTheFirstVideoDatagramThenForwarded) {
    auto video_started = std::make_shared<std::atomic<bool>>(false);
    auto video = std::make_shared<RecordingTrack>();
    auto audio = std::make_shared<RecordingTrack>();
    Relay v = start(video, video_started, nullptr);
    Relay a = start(audio, nullptr, video_started);
    Sender engine(runtime_.executor());

    engine.send(a.port, 20, 1);
    engine.send(a.port, 20, 2);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(audio->packets().empty());
    EXPECT_FALSE(video_started->load());

    engine.send(v.port, 30, 9);  // not RTP: the write fails, the flag still rises
    ASSERT_TRUE(eventually([&] { return video_started->load(); }, 2s));
    engine.send(a.port, 20, 3);
    ASSERT_TRUE(eventually([&] { return audio->packets().size() == 1; }, 2s));
    EXPECT_EQ(audio->packets()[0], std::vector<std::uint8_t>(20, 3)) << "dropped audio is not kept for later";
    v.relay->abort();
    a.relay->abort();
}

TEST_F(RtpRelayTest, OversizedAndForeignDatagramsAreDroppedAndTheRelayGoesOn) {
    auto track = std::make_shared<RecordingTrack>();
    Relay r = start(track, nullptr, nullptr);
    Sender engine(runtime_.executor());
    Sender intruder(runtime_.executor());

    engine.send(r.port, kRelayReceiveBytes, 1);      // exactly the buffer: forwarded whole
    engine.send(r.port, kRelayReceiveBytes + 1, 2);  // longer: dropped, not cut
    intruder.send(r.port, 100, 3);                   // another local sender: ignored
    engine.send(r.port, 0, 0);                       // empty: written (and refused by the track)
    engine.send(r.port, 50, 4);
    ASSERT_TRUE(eventually([&] { return track->packets().size() == 3; }, 2s));
    const auto packets = track->packets();
    EXPECT_EQ(packets[0].size(), kRelayReceiveBytes);
    EXPECT_TRUE(packets[1].empty());
    EXPECT_EQ(packets[2], std::vector<std::uint8_t>(50, 4));
    EXPECT_EQ(r.relay->oversized(), 1u);
    EXPECT_EQ(r.relay->foreign(), 1u);
    r.relay->abort();
}

TEST_F(RtpRelayTest, AbortEndsTheRelayAndFreesItsPort) {
    auto track = std::make_shared<RecordingTrack>();
    Relay r = start(track, nullptr, nullptr);
    r.relay->abort();
    r.relay->abort();  // a second abort is harmless
    ASSERT_TRUE(eventually([&] { return track.use_count() == 1; }, 2s)) << "the relay still holds its track";
    asio::ip::udp::socket again(runtime_.executor());
    asio::error_code ec;
    again.open(asio::ip::udp::v4(), ec);
    again.bind(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), r.port), ec);
    EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace mv::whip
