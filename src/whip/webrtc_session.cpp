/*
 * Runs the sending side of a WebRTC connection as a GStreamer pipeline: one webrtcbin fed by an
 * appsrc for video and, if configured, one for audio. The calls build on each other: create,
 * make_offer, wait_for_gathering, local_sdp, then apply_answer, which makes the tracks that relays
 * write into. webrtcbin's signal handlers and the session share a Watch, through which the end of
 * gathering wakes the waiting caller and a failed connection reaches the event channel. close
 * silences the watch before it stops the pipeline.
 */
#include "whip/webrtc_session.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

#include "common/http/tls_lifetime.h"
#include "whip/appsrc_track.h"
#include "whip/local_route.h"

namespace mv::whip {

// State shared by the session and its signal handlers; each connected handler holds its own shared
// handle, so a callback still running during teardown keeps it alive. The mutex guards
// gathering_complete and last_state, while active is atomic and read without it. on_event is
// filled in before the handlers are connected and not changed afterwards.
struct WebRtcSession::Watch {
    ChannelPtr on_event;
    bool debug = false;
    std::atomic<bool> active{true};
    std::mutex mutex;
    std::condition_variable gathered;
    bool gathering_complete = false;
    GstWebRTCPeerConnectionState last_state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
};

namespace {

using Watch = WebRtcSession::Watch;

const char* const kConnectionLost = "a conexão com o servidor de mídia caiu";

// Messages of the pipeline are not needed; dropping them keeps the bus from growing for the whole stream.
// A message dropped here is ours to release: each holds its source element, so one kept would keep the
// pipeline, webrtcbin and its threads alive after the session ends.
GstBusSyncReply drop_bus_message(GstBus*, GstMessage* message, gpointer debug) {
    // The user data serves as a flag: it is tested for null and not used as an element.
    if (debug != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        ErrorPtr error(raw);
        std::fprintf(stderr, "webrtcbin: %s\n", error ? error->message : "");
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// The handlers' data: a shared handle that the signal's closure releases once no emission uses it.
gpointer watch_data(const std::shared_ptr<Watch>& watch) {
    // Each call allocates a separate handle, which release_watch_data frees when its closure goes
    // away; sharing one between handlers would free it twice.
    return std::make_unique<std::shared_ptr<Watch>>(watch).release();
}
void release_watch_data(gpointer data, GClosure*) {
    // Taking the raw pointer back into a unique_ptr deletes the handle on return, and the Watch
    // with it if this was the last one.
    std::unique_ptr<std::shared_ptr<Watch>> owned(static_cast<std::shared_ptr<Watch>*>(data));
}
Watch& watch_of(gpointer data) {
    return **static_cast<std::shared_ptr<Watch>*>(data);
}

// The notify signal carries no value, so the state is read back from the element. The transition
// is decided under the lock, but the event is sent after releasing it, so the channel's code does
// not run with the mutex held.
void on_peer_state_change(GstElement* webrtc, GParamSpec*, gpointer data) {
    Watch& watch = watch_of(data);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    bool entered_failure = false;
    {
        std::lock_guard lock(watch.mutex);
        // Reports entering the failed state, not being in it: two notifications in a row that both
        // read FAILED give one event, while FAILED, CONNECTING, FAILED gives two.
        entered_failure = state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED &&
                          watch.last_state != GST_WEBRTC_PEER_CONNECTION_STATE_FAILED;
        watch.last_state = state;
    }
    if (entered_failure && watch.active.load() && watch.on_event) {
        // A channel the page dropped answers false; there is nobody left to tell.
        static_cast<void>(watch.on_event->send_json({{"kind", "ended"}, {"error", kConnectionLost}}));
    }
}

void log_ice_state(GstElement* webrtc, GParamSpec*, gpointer) {
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    // The enum class must stay referenced while the nick is printed, because the value and its
    // strings belong to it.
    GEnumClass* names = G_ENUM_CLASS(g_type_class_ref(GST_TYPE_WEBRTC_ICE_CONNECTION_STATE));
    const GEnumValue* value = g_enum_get_value(names, static_cast<gint>(state));
    std::fprintf(stderr, "ICE (cliente): %s\n", value != nullptr ? value->value_nick : "?");
    g_type_class_unref(names);
}

void on_gathering_state(GstElement* webrtc, GParamSpec*, gpointer data) {
    Watch& watch = watch_of(data);
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
    {
        // The flag changes under the mutex that wait_for_gathering holds when it tests it;
        // otherwise the notification could fall between its test and its sleep and be lost.
        std::lock_guard lock(watch.mutex);
        watch.gathering_complete = true;
    }
    watch.gathered.notify_all();
}

// The text of a promise's error reply, or nothing when it answered without one.
std::optional<std::string> promise_error(GstPromise* promise, GstPromiseResult result) {
    // An interrupted or expired promise has no reply to inspect, so it counts as a failure here.
    if (result != GST_PROMISE_RESULT_REPLIED) return std::string("webrtcbin did not answer");
    const GstStructure* reply = gst_promise_get_reply(promise);
    // Success may come without a reply structure, as when a description is set, so a null reply is
    // no error.
    if (reply == nullptr || !gst_structure_has_field(reply, "error")) return std::nullopt;
    GError* raw = nullptr;
    // gst_structure_get hands out a copy of the error, which ErrorPtr then frees.
    gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
    ErrorPtr error(raw);
    return std::string(error ? error->message : "webrtcbin error");
}

std::uint32_t random_ssrc() {
    std::uint32_t ssrc = 0;
    // Draws again on 0, so a binding made here has a nonzero SSRC.
    while (ssrc == 0)
        ssrc = g_random_int();
    return ssrc;
}

Status missing_element(const char* name) {
    return fail(std::string("no element \"") + name + "\"");
}

// ICE over UDP only, on the route's address or on every IPv4 address; keepalive checks make a vanished
// media server fail the connection instead of leaving it connected forever.
void limit_ice(GstElement* webrtc, const std::optional<std::string>& local_ip) {
    GObject* raw_ice = nullptr;
    g_object_get(webrtc, "ice-agent", &raw_ice, nullptr);
    // g_object_get returns a new reference, which the handle gives back; the agent below is held
    // the same way.
    GObjPtr<GObject> ice(raw_ice);
    if (!ice) return;
    GObjectClass* klass = G_OBJECT_GET_CLASS(ice.get());
    // The property is looked up first because setting one that the class lacks makes GObject log a
    // warning; the keepalive setting is guarded likewise.
    if (g_object_class_find_property(klass, "ice-tcp") != nullptr)
        g_object_set(ice.get(), "ice-tcp", FALSE, nullptr);
    if (g_object_class_find_property(klass, "agent") != nullptr) {
        GObject* raw_agent = nullptr;
        g_object_get(ice.get(), "agent", &raw_agent, nullptr);
        GObjPtr<GObject> agent(raw_agent);
        if (agent &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(agent.get()), "keepalive-conncheck") != nullptr) {
            g_object_set(agent.get(), "keepalive-conncheck", TRUE, nullptr);
        }
    }
    const std::vector<std::string> addresses =
        local_ip ? std::vector<std::string>{*local_ip} : local_ipv4_addresses();
    for (const std::string& address : addresses) {
        // The signal returns a boolean and needs somewhere to store it, though the result is not
        // used: an address that is refused does not stop the others.
        gboolean added = FALSE;
        g_signal_emit_by_name(ice.get(), "add-local-ip-address", address.c_str(), &added);
    }
}

// Simulcast of the first video section: layers "f" and "h", told apart by their RID header extension.
void add_simulcast_layers(GstSDPMessage* sdp) {
    // With rids f and h, the first video section gains "a=rid:f send", "a=rid:h send" and
    // "a=simulcast:send f;h". Later video sections stay as they are, and an offer without video is
    // not changed.
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        // The getter returns a const pointer into the message, and the cast lets the section be
        // edited in place.
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
        const std::string main_rid = std::string(kMainRid) + " send";
        const std::string low_rid = std::string(kLowRid) + " send";
        const std::string layers = "send " + std::string(kMainRid) + ";" + std::string(kLowRid);
        gst_sdp_media_add_attribute(media, "rid", main_rid.c_str());
        gst_sdp_media_add_attribute(media, "rid", low_rid.c_str());
        gst_sdp_media_add_attribute(media, "simulcast", layers.c_str());
        return;
    }
}

// The stream id and track id of each media section, in the section's own line and in each SSRC's: the
// element names a track after its transceiver, and a receiver takes the track id from the offer.
void name_tracks(GstSDPMessage* sdp) {
    // An existing msid-semantic line is kept, so the message does not end up with two.
    bool named_stream = false;
    for (guint i = 0; i < gst_sdp_message_attributes_len(sdp); ++i) {
        const GstSDPAttribute* a = gst_sdp_message_get_attribute(sdp, i);
        if (g_strcmp0(a->key, "msid-semantic") == 0) named_stream = true;
    }
    if (!named_stream)
        gst_sdp_message_add_attribute(sdp, "msid-semantic", (std::string("WMS ") + kStreamId).c_str());
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, i));
        const char* kind = gst_sdp_media_get_media(media);
        const char* track = g_strcmp0(kind, "audio") == 0 ? kAudioTrackId : kVideoTrackId;
        const std::string msid = std::string(kStreamId) + " " + track;
        bool has_msid = false;
        for (guint j = 0; j < gst_sdp_media_attributes_len(media); ++j) {
            const GstSDPAttribute* a = gst_sdp_media_get_attribute(media, j);
            // Works on a copy, because replacing the attribute frees the old string.
            std::string value = a->value != nullptr ? a->value : "";
            if (g_strcmp0(a->key, "msid") == 0) {
                has_msid = true;
                value = msid;
            } else if (g_strcmp0(a->key, "ssrc") == 0) {
                // An SSRC line such as "1234 msid:a b" keeps the part before " msid:" and gets the
                // new ids after it. SSRC lines without that part, such as a cname, are left alone.
                const auto at = value.find(" msid:");
                if (at == std::string::npos) continue;
                value = value.substr(0, at) + " msid:" + msid;
            } else {
                continue;
            }
            // The media section takes over the strings allocated here, so they must not be freed
            // after the replacement.
            GstSDPAttribute replaced{};
            gst_sdp_attribute_set(&replaced, a->key, value.c_str());
            gst_sdp_media_replace_attribute(media, j, &replaced);
        }
        if (!has_msid) gst_sdp_media_add_attribute(media, "msid", msid.c_str());
    }
}

}  // namespace

// The mid is read from the local description, so this has an answer only after make_offer has
// succeeded. It is empty when there is no description, no video section or no mid, and an empty
// mid makes rewrite_rtp leave that extension out.
std::string WebRtcSession::video_mid() const {
    GstWebRTCSessionDescription* raw = nullptr;
    g_object_get(webrtc_.get(), "local-description", &raw, nullptr);
    DescriptionPtr description(raw);
    if (!description) return {};
    for (guint i = 0; i < gst_sdp_message_medias_len(description->sdp); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(description->sdp, i);
        if (g_strcmp0(gst_sdp_media_get_media(media), "video") != 0) continue;
        const gchar* mid = gst_sdp_media_get_attribute_val(media, "mid");
        return mid != nullptr ? std::string(mid) : std::string();
    }
    return {};
}

Result<std::unique_ptr<WebRtcSession>> WebRtcSession::create(const SessionConfig& config) {
    // The DTLS elements start OpenSSL; its exit-time teardown must be off before they do.
    http::keep_tls_until_exit();
    GError* raw_error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw_error)) {
        ErrorPtr error(raw_error);
        return fail(error ? error->message : "gst_init failed");
    }
    // Owned from the start, so an early return destroys the session and runs close, which accepts
    // members that are still null and handler ids that are still 0.
    auto s = std::make_unique<WebRtcSession>();
    s->config_ = config;
    s->pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (webrtc == nullptr) return fail(missing_element("webrtcbin").error());
    // ref_sink turns the floating reference into one the session owns; the bin takes its own when
    // the element is added, so webrtc_ does not depend on the pipeline's.
    s->webrtc_.reset(GST_ELEMENT(gst_object_ref_sink(webrtc)));
    gst_bin_add(GST_BIN(s->pipeline_.get()), webrtc);
    // Max-bundle carries audio and video over one transport, so there is a single ICE and DTLS
    // connection to watch.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);

    GstPtr<GstBus> bus(gst_element_get_bus(s->pipeline_.get()));
    gst_bus_set_sync_handler(bus.get(), drop_bus_message, config.debug ? webrtc : nullptr, nullptr);

    // The limits must be in place before make_offer sets the local description, since that starts
    // gathering.
    limit_ice(webrtc, config.local_ip);

    s->pool_ = make_packet_pool();
    if (!s->pool_) return fail("webrtcbin: no buffer pool");

    s->video_ = {random_ssrc(), kVideoPayloadType};
    // Both layers use the same payload type and, in make_tracks, the same appsrc; the SSRC and the
    // RID tell them apart. Without simulcast this binding goes unused.
    s->low_ = {random_ssrc(), kVideoPayloadType};
    CapsPtr video_caps(
        gst_caps_from_string(video_caps_text(config.av1, config.simulcast, s->video_).c_str()));
    GstElement* video_src = nullptr;
    if (auto added = s->add_track(video_caps.get(), &video_src); !added) return fail(added.error());
    // add_track hands back a pointer borrowed from the bin, so the session takes a reference of
    // its own before keeping it; the audio source below is treated alike.
    s->video_src_.reset(GST_ELEMENT(gst_object_ref(video_src)));
    if (config.audio) {
        s->audio_ = {random_ssrc(), kAudioPayloadType};
        CapsPtr audio_caps(gst_caps_from_string(audio_caps_text(s->audio_).c_str()));
        GstElement* audio_src = nullptr;
        if (auto added = s->add_track(audio_caps.get(), &audio_src); !added) return fail(added.error());
        s->audio_src_.reset(GST_ELEMENT(gst_object_ref(audio_src)));
    }

    // The handlers are connected before the pipeline starts, so they see the state changes from
    // the beginning.
    s->watch_ = std::make_shared<Watch>();
    s->watch_->on_event = config.on_event;
    s->watch_->debug = config.debug;
    if (config.debug) {
        s->ice_handler_ =
            g_signal_connect_data(webrtc, "notify::ice-connection-state", G_CALLBACK(log_ice_state),
                                  watch_data(s->watch_), release_watch_data, GConnectFlags{});
    }
    s->state_handler_ =
        g_signal_connect_data(webrtc, "notify::connection-state", G_CALLBACK(on_peer_state_change),
                              watch_data(s->watch_), release_watch_data, GConnectFlags{});
    s->gathering_handler_ =
        g_signal_connect_data(webrtc, "notify::ice-gathering-state", G_CALLBACK(on_gathering_state),
                              watch_data(s->watch_), release_watch_data, GConnectFlags{});

    if (gst_element_set_state(s->pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        return fail("webrtcbin: the pipeline did not start");
    }
    return s;
}

// Adds an appsrc and links it to a new webrtcbin sink pad; requesting the pad is what creates the
// transceiver configured below. On success the appsrc written to the out pointer belongs to the
// pipeline. After a failure the pipeline may keep a half-connected element, so create gives up the
// whole session.
Status WebRtcSession::add_track(GstCaps* caps, GstElement** appsrc_out) {
    if (caps == nullptr) return fail("webrtcbin: invalid caps");
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    if (appsrc == nullptr) return missing_element("appsrc");
    // Live source whose buffers are stamped on arrival. The queue is bounded by 512 buffers, with
    // 0 turning the byte limit off, and when full it drops the oldest ones, so a stalled network
    // costs packets instead of growing delay and memory.
    g_object_set(appsrc, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "max-buffers", static_cast<guint64>(512), "max-bytes", static_cast<guint64>(0), "leaky-type",
                 GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
    gst_bin_add(GST_BIN(pipeline_.get()), appsrc);
    GstPad* sink = gst_element_request_pad_simple(webrtc_.get(), "sink_%u");
    if (sink == nullptr) return fail("webrtcbin: no sink pad");
    // The requested pad comes with a reference for the caller; the handle releases it, while
    // webrtcbin keeps the pad itself.
    GstPtr<GstPad> sink_pad(sink);
    GstPtr<GstPad> src_pad(gst_element_get_static_pad(appsrc, "src"));
    if (gst_pad_link(src_pad.get(), sink) != GST_PAD_LINK_OK)
        return fail("webrtcbin: the track could not be linked");
    GstWebRTCRTPTransceiver* raw_transceiver = nullptr;
    g_object_get(sink, "transceiver", &raw_transceiver, nullptr);
    GstPtr<GstWebRTCRTPTransceiver> transceiver(raw_transceiver);
    if (!transceiver) return fail("webrtcbin: no transceiver");
    // Has to be set before the offer is created, because direction and codecs of the media section
    // come from the transceiver.
    g_object_set(transceiver.get(), "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                 "codec-preferences", caps, nullptr);
    // The pad property does not exist in every plugin version; name_tracks writes the ids into the
    // offer in either case.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "msid") != nullptr) {
        g_object_set(sink, "msid", kStreamId, nullptr);
    }
    gst_element_sync_state_with_parent(appsrc);
    *appsrc_out = appsrc;
    return {};
}

// Both steps wait for webrtcbin to answer, so this blocks the calling thread. The first failure
// ends it and is returned as text.
Status WebRtcSession::make_offer() {
    PromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtc_.get(), "create-offer", nullptr, promise.get());
    if (auto error = promise_error(promise.get(), gst_promise_wait(promise.get()))) return fail(*error);
    GstWebRTCSessionDescription* raw_offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise.get()), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                      &raw_offer, nullptr);
    DescriptionPtr offer(raw_offer);
    if (!offer) return fail("sem oferta local");
    // The edits come before set-local-description so that the description being set, and later
    // read by local_sdp and video_mid, contains them.
    if (config_.simulcast) add_simulcast_layers(offer->sdp);
    name_tracks(offer->sdp);

    // A promise can be answered once, so the second request needs a new one.
    PromisePtr set(gst_promise_new());
    g_signal_emit_by_name(webrtc_.get(), "set-local-description", offer.get(), set.get());
    if (auto error = promise_error(set.get(), gst_promise_wait(set.get()))) return fail(*error);
    return {};
}

// Combines the element's current state with the flag set by on_gathering_state, so gathering that
// ended before this call does not cost a wait until the deadline. Running out of time is not
// reported; the caller goes on with the candidates in local_sdp.
void WebRtcSession::wait_for_gathering(std::chrono::steady_clock::time_point deadline) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc_.get(), "ice-gathering-state", &state, nullptr);
    std::unique_lock lock(watch_->mutex);
    // Sets the flag but does not clear it: the handler may have set it after the state was read.
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) watch_->gathering_complete = true;
    watch_->gathered.wait_until(lock, deadline, [&] { return watch_->gathering_complete; });
}

std::optional<std::string> WebRtcSession::local_sdp() const {
    GstWebRTCSessionDescription* raw = nullptr;
    g_object_get(webrtc_.get(), "local-description", &raw, nullptr);
    DescriptionPtr description(raw);
    if (!description) return std::nullopt;
    return sdp_text(*description);
}

Status WebRtcSession::apply_answer(const std::string& answer) {
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    const GstSDPResult parsed =
        answer.empty() ? GST_SDP_EINVAL
                       : gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(answer.data()),
                                                      static_cast<guint>(answer.size()), sdp);
    if (parsed != GST_SDP_OK) {
        // Until a session description takes it over, the message is ours to free; after
        // line-by-line parsing succeeds, the description owns it.
        gst_sdp_message_free(sdp);
        const std::string text = "invalid SDP answer";
        if (config_.debug) std::fprintf(stderr, "set_remote_description: Err(%s)\n", text.c_str());
        return fail(text);
    }
    DescriptionPtr description(gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, sdp));
    PromisePtr promise(gst_promise_new());
    g_signal_emit_by_name(webrtc_.get(), "set-remote-description", description.get(), promise.get());
    const auto error = promise_error(promise.get(), gst_promise_wait(promise.get()));
    if (config_.debug)
        std::fprintf(stderr, "set_remote_description: %s\n",
                     error ? ("Err(" + *error + ")").c_str() : "Ok(())");
    if (error) return fail(*error);
    // Runs only once the answer was accepted, so the track accessors stay null after a failure.
    make_tracks();
    return {};
}

void WebRtcSession::make_tracks() {
    // Extension id 0 means plain rewriting: without simulcast, packets get a new SSRC and payload
    // type but no MID or RID.
    RtpRewrite main{video_.ssrc, video_.payload_type, 0, {}, 0, {}};
    if (config_.simulcast) {
        const std::string mid = video_mid();
        main = {video_.ssrc, video_.payload_type, kMidExtensionId,
                mid,         kRidExtensionId,     std::string(kMainRid)};
        // The low layer writes into the same video appsrc as the main one, so both leave through
        // one media section, as the simulcast lines of the offer announce.
        low_track_ = std::make_shared<AppSrcTrack>(video_src_.get(), pool_.get(),
                                                   RtpRewrite{low_.ssrc, low_.payload_type, kMidExtensionId,
                                                              mid, kRidExtensionId, std::string(kLowRid)});
    }
    main_track_ = std::make_shared<AppSrcTrack>(video_src_.get(), pool_.get(), main);
    if (audio_src_) {
        audio_track_ = std::make_shared<AppSrcTrack>(
            audio_src_.get(), pool_.get(), RtpRewrite{audio_.ssrc, audio_.payload_type, 0, {}, 0, {}});
    }
}

void WebRtcSession::close() {
    if (closed_) return;
    closed_ = true;
    // Cleared before anything is stopped, so a state change caused by the shutdown is not reported
    // as a lost connection.
    if (watch_) watch_->active.store(false);
    for (gulong* id : {&state_handler_, &ice_handler_, &gathering_handler_}) {
        // Disconnecting drops the closure's handle on the Watch, though a callback already running
        // may still finish.
        if (*id != 0 && webrtc_) g_signal_handler_disconnect(webrtc_.get(), *id);
        *id = 0;
    }
    // Elements must reach the NULL state before their last reference goes, and this also stops the
    // streaming threads before the pool is deactivated.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (pool_) gst_buffer_pool_set_active(pool_.get(), FALSE);
}

WebRtcSession::~WebRtcSession() {
    close();
}

}  // namespace mv::whip
