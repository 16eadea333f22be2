#pragma once
// The media a publisher offers: codecs with their fixed format parameters, the header extensions, the
// stream id and the simulcast layer names, as caps of webrtcbin's sink pads.
#include <cstdint>
#include <string>

namespace mv::whip {

struct TrackBinding {
    std::uint32_t ssrc;
    std::uint8_t payload_type;
};

constexpr std::uint8_t kVideoPayloadType = 102;
constexpr std::uint8_t kAudioPayloadType = 111;
constexpr const char* kStreamId = "mirevalta-turbo";
// The tracks as the media server names them: the video (both simulcast layers) and the computer's sound.
constexpr const char* kVideoTrackId = "screen";
constexpr const char* kAudioTrackId = "screen-audio";
constexpr const char* kMainRid = "f";
constexpr const char* kLowRid = "h";
constexpr std::uint8_t kMidExtensionId = 1;
constexpr std::uint8_t kRidExtensionId = 2;
constexpr std::uint8_t kTransportCcExtensionId = 3;
constexpr const char* kMidExtension = "urn:ietf:params:rtp-hdrext:sdes:mid";
constexpr const char* kRidExtension = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
constexpr const char* kTransportCcExtension =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

// H.264 (profile-level-id 42e01f whatever the encoder makes) or AV1; with simulcast the MID and RID
// extensions come before the transport-wide congestion-control one.
std::string video_caps_text(bool av1, bool simulcast, const TrackBinding& binding);
// Opus, stereo, in-band FEC.
std::string audio_caps_text(const TrackBinding& binding);

}  // namespace mv::whip
