#include "whip/appsrc_track.h"

#include "whip/rtp_relay.h"

namespace mv::whip {
namespace {

constexpr guint kPacketBytes = kRelayReceiveBytes + kMaxExtensionGrowth;
constexpr guint kPooledBuffers = 64;

}  // namespace

AppSrcTrack::AppSrcTrack(GstElement* appsrc, GstBufferPool* pool, RtpRewrite rewrite)
    : appsrc_(GST_ELEMENT(gst_object_ref(appsrc))),
      pool_(GST_BUFFER_POOL(gst_object_ref(pool))),
      rewrite_(std::move(rewrite)) {}

bool AppSrcTrack::write(std::span<std::uint8_t> buffer, std::size_t length) {
    const std::size_t size = rewrite_rtp(buffer, length, rewrite_);
    if (size == 0) return false;
    GstBuffer* out = nullptr;
    GstBufferPoolAcquireParams params{};
    params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
    if (gst_buffer_pool_acquire_buffer(pool_.get(), &out, &params) != GST_FLOW_OK || out == nullptr)
        return false;
    gst_buffer_set_size(out, static_cast<gssize>(kPacketBytes));
    gst_buffer_fill(out, 0, buffer.data(), size);
    gst_buffer_set_size(out, static_cast<gssize>(size));
    // The appsrc takes the buffer; it goes back to the pool once webrtcbin is done with it.
    return gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), out) == GST_FLOW_OK;
}

GstPtr<GstBufferPool> make_packet_pool() {
    GstPtr<GstBufferPool> pool(gst_buffer_pool_new());
    GstStructure* config = gst_buffer_pool_get_config(pool.get());
    // No upper bound: buffers kept by the stack (for retransmission) must not starve the relay; the pool
    // grows to the stack's need once and then recycles.
    gst_buffer_pool_config_set_params(config, nullptr, kPacketBytes, kPooledBuffers, 0);
    if (!gst_buffer_pool_set_config(pool.get(), config) || !gst_buffer_pool_set_active(pool.get(), TRUE)) {
        return nullptr;
    }
    return pool;
}

}  // namespace mv::whip
