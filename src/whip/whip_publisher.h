#pragma once
// The publishing session of one stream, as the streaming engine sees it: started before the engine (its
// ports go into the engine's command line) and closed when the stream ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "common/channel.h"
#include "common/result.h"

namespace mv::whip {

struct WhipStartRequest {
    std::string whip_url;
    std::string token;  // the stream key, sent only as the bearer token
    ChannelPtr on_event;
    bool audio = false;
    bool av1 = false;
    bool simulcast = false;
};

class WhipPublisher {
  public:
    virtual ~WhipPublisher() = default;
    // Loopback UDP ports the engine sends its RTP to.
    virtual std::uint16_t video_port() const = 0;
    virtual std::optional<std::uint16_t> low_port() const = 0;
    virtual std::optional<std::uint16_t> audio_port() const = 0;
    // Reads how many bytes of the main video the publisher has carried so far; still callable (answering
    // what it last carried) after the publisher is gone.
    virtual std::function<std::uint64_t()> video_bytes() const = 0;
    // Stops the relays, closes the peer connection and deletes the WHIP resource; consumes the session.
    virtual asio::awaitable<void> close() = 0;
};

using WhipPublisherPtr = std::unique_ptr<WhipPublisher>;

// How a stream start asks for a publisher; the composition root supplies the WebRTC one.
using WhipStart = std::function<asio::awaitable<Result<WhipPublisherPtr>>(WhipStartRequest)>;

}  // namespace mv::whip
