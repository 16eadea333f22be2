/*
 * Writes the caps of the RTP tracks as text: fixed codec fields first, then the binding's payload
 * type and SSRC, then feedback and header extensions. Video and audio share the helpers, so both
 * spell these fields alike.
 */
#include "whip/media_formats.h"

namespace mv::whip {
namespace {

// Starts with a comma so it can follow other fields: payload type 102 and SSRC 7 give ",
// payload=(int)102, ssrc=(uint)7".
std::string common_fields(const TrackBinding& binding) {
    return ", payload=(int)" + std::to_string(binding.payload_type) + ", ssrc=(uint)" +
           std::to_string(binding.ssrc);
}

// The URI is quoted because it holds characters such as ':' and '/'.
std::string extmap(std::uint8_t id, const char* uri) {
    return ", extmap-" + std::to_string(id) + "=(string)\"" + uri + "\"";
}

}  // namespace

std::string video_caps_text(bool av1, bool simulcast, const TrackBinding& binding) {
    std::string caps = "application/x-rtp, media=(string)video, clock-rate=(int)90000";
    if (av1) {
        caps += ", encoding-name=(string)AV1";
    } else {
        caps +=
            ", encoding-name=(string)H264, level-asymmetry-allowed=(string)1, packetization-mode=(string)1"
            ", profile-level-id=(string)42e01f";
    }
    caps += common_fields(binding);
    caps +=
        ", rtcp-fb-nack=(boolean)true, rtcp-fb-nack-pli=(boolean)true, rtcp-fb-transport-cc=(boolean)true";
    // With simulcast the ids run 1, 2, 3; without it only extmap-3 is written.
    if (simulcast) caps += extmap(kMidExtensionId, kMidExtension) + extmap(kRidExtensionId, kRidExtension);
    caps += extmap(kTransportCcExtensionId, kTransportCcExtension);
    return caps;
}

std::string audio_caps_text(const TrackBinding& binding) {
    return "application/x-rtp, media=(string)audio, clock-rate=(int)48000, encoding-name=(string)OPUS"
           ", encoding-params=(string)2, minptime=(string)10, useinbandfec=(string)1, stereo=(string)1" +
           common_fields(binding) + ", rtcp-fb-transport-cc=(boolean)true" +
           extmap(kTransportCcExtensionId, kTransportCcExtension);
}

}  // namespace mv::whip
