#pragma once
// The WebRTC publisher of one stream: what a successful start answers and what its close consumes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/async_runtime.h"
#include "whip/rtp_relay.h"
#include "whip/webrtc_session.h"
#include "whip/whip_publisher.h"

namespace mv::whip {

struct PublisherParts {
    std::string whip_url;
    std::string bearer_token;
    std::vector<std::shared_ptr<RtpRelay>> tasks;  // main video, low video, audio relays
    std::optional<std::string> resource_url;
    std::shared_ptr<WebRtcSession> peer_connection;
    std::optional<std::uint16_t> low_port;
    std::optional<std::uint16_t> audio_port;
    std::uint16_t video_port = 0;
};

class WebRtcPublisher final : public WhipPublisher {
  public:
    WebRtcPublisher(AsyncRuntime& runtime, PublisherParts parts);
    // A publisher dropped without close still stops its relays and its connection (but sends no DELETE).
    ~WebRtcPublisher() override;

    std::uint16_t video_port() const override { return parts_.video_port; }
    std::optional<std::uint16_t> low_port() const override { return parts_.low_port; }
    std::optional<std::uint16_t> audio_port() const override { return parts_.audio_port; }
    std::function<std::uint64_t()> video_bytes() const override;
    const std::optional<std::string>& resource_url() const { return parts_.resource_url; }
    std::size_t task_count() const { return parts_.tasks.size(); }

    // Aborts the relays, closes the connection, then deletes the resource once; a second close does nothing.
    asio::awaitable<void> close() override;

  private:
    AsyncRuntime& runtime_;
    PublisherParts parts_;
    bool closed_ = false;
};

}  // namespace mv::whip
