#pragma once
// A local track of the peer connection: an appsrc linked to one sink pad of webrtcbin. Each packet is
// rewritten for the negotiated binding and pushed in a buffer taken from the track's own pool, so the
// steady state allocates nothing per packet.
#include "whip/gst_handles.h"
#include "whip/rtp_rewrite.h"
#include "whip/rtp_track.h"

namespace mv::whip {

class AppSrcTrack final : public RtpTrack {
  public:
    // Takes its own references of `appsrc` and `pool`.
    AppSrcTrack(GstElement* appsrc, GstBufferPool* pool, RtpRewrite rewrite);
    bool write(std::span<std::uint8_t> buffer, std::size_t length) override;

  private:
    GstPtr<GstElement> appsrc_;
    GstPtr<GstBufferPool> pool_;
    RtpRewrite rewrite_;
};

// A started pool of buffers large enough for any packet a relay forwards.
GstPtr<GstBufferPool> make_packet_pool();

}  // namespace mv::whip
