#pragma once
// Where a relay puts the engine's RTP: one local track of the peer connection.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace mv::whip {

class RtpTrack {
  public:
    virtual ~RtpTrack() = default;
    // Sends the packet in bytes [0, length) of `buffer`; the track may rewrite it in place and use the
    // rest of `buffer` to grow it. False when the packet was not sent (not RTP, or the stack refused it).
    virtual bool write(std::span<std::uint8_t> buffer, std::size_t length) = 0;
};

using RtpTrackPtr = std::shared_ptr<RtpTrack>;

}  // namespace mv::whip
