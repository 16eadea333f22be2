#pragma once
// The send-only peer connection of one publisher on webrtcbin: the tracks (appsrc pads), the ICE limits,
// the offer, the answer and the connection-state watch that reports a dropped media server. Every method
// but the accessors blocks (GStreamer promises and state changes); callers run them on the blocking pool.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/channel.h"
#include "common/result.h"
#include "whip/gst_handles.h"
#include "whip/media_formats.h"
#include "whip/rtp_track.h"

namespace mv::whip {

struct SessionConfig {
    bool audio = false;
    bool av1 = false;
    bool simulcast = false;
    // The only address ICE may use; without it every local IPv4 address of an interface that is up.
    std::optional<std::string> local_ip;
    ChannelPtr on_event;  // receives "ended" when the connection fails
    bool debug = false;   // ICE states and the set-remote outcome go to standard error
};

class WebRtcSession {
  public:
    // Builds the pipeline with its tracks and transceivers and starts it.
    static Result<std::unique_ptr<WebRtcSession>> create(const SessionConfig& config);
    ~WebRtcSession();
    WebRtcSession(const WebRtcSession&) = delete;
    WebRtcSession& operator=(const WebRtcSession&) = delete;

    // Creates the offer and sets it as the local description; gathering starts.
    Status make_offer();
    // Waits until ICE gathering completed or `deadline` passed, whichever is first.
    void wait_for_gathering(std::chrono::steady_clock::time_point deadline);
    // The local description's SDP with the candidates gathered so far.
    std::optional<std::string> local_sdp() const;
    // Parses `answer` and sets it as the remote description. With diagnostics on, the outcome goes to
    // standard error whether it succeeded or not.
    Status apply_answer(const std::string& answer);

    // The tracks relays write into; null for a layer or kind that does not exist. Valid once the answer
    // has been applied.
    RtpTrackPtr main_track() const { return main_track_; }
    RtpTrackPtr low_track() const { return low_track_; }
    RtpTrackPtr audio_track() const { return audio_track_; }

    // Stops watching the connection and shuts the pipeline down; idempotent.
    void close();

    struct Watch;

    WebRtcSession() = default;  // through create() only

  private:
    std::string video_mid() const;
    Status add_track(GstCaps* caps, GstElement** appsrc_out);
    void make_tracks();

    SessionConfig config_;
    GstPtr<GstElement> pipeline_;
    GstPtr<GstElement> webrtc_;
    GstPtr<GstElement> video_src_;
    GstPtr<GstElement> audio_src_;
    GstPtr<GstBufferPool> pool_;
    TrackBinding video_{}, low_{}, audio_{};
    std::shared_ptr<Watch> watch_;
    gulong state_handler_ = 0, ice_handler_ = 0, gathering_handler_ = 0;
    RtpTrackPtr main_track_, low_track_, audio_track_;
    bool closed_ = false;
};

}  // namespace mv::whip
