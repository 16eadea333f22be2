#pragma once
// Rewriting one RTP packet of the engine for the binding negotiation gave its track: the SSRC and payload
// type the media server expects, and for a simulcast layer the MID and RID header extensions that name it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mv::whip {

struct RtpRewrite {
    std::uint32_t ssrc = 0;
    std::uint8_t payload_type = 0;
    // One-byte header extensions (RFC 8285); id 0 leaves that extension out.
    std::uint8_t mid_id = 0;
    std::string mid;
    std::uint8_t rid_id = 0;
    std::string rid;
};

// The most an inserted extension block can add to a packet.
constexpr std::size_t kMaxExtensionGrowth = 4 + 2 * (1 + 16) + 3;

// Rewrites the packet of `length` bytes at the start of `buffer` in place; `buffer` may be longer, giving
// room for extensions. Answers the new length, or 0 when the bytes are not an RTP packet (too short, not
// version 2, or CSRCs, extension or padding running past the end) or there is no room.
std::size_t rewrite_rtp(std::span<std::uint8_t> buffer, std::size_t length, const RtpRewrite& rewrite);

}  // namespace mv::whip
