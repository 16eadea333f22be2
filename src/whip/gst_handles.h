/*
 * Pairs each kind of GLib or GStreamer pointer with the release call it needs, as stateless
 * deleters for std::unique_ptr. A handle takes over the reference or allocation it is given
 * without adding one, so code that only borrows a pointer must take its own reference first.
 */
#pragma once
// Owning handles for the GLib and GStreamer objects the publisher holds.
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <string>

namespace mv::whip {

struct GstObjectUnref {
    void operator()(gpointer p) const {
        if (p != nullptr) gst_object_unref(p);
    }
};
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p != nullptr) g_object_unref(p);
    }
};
struct CapsUnref {
    // No null test is needed here, because unique_ptr skips its deleter for a null pointer.
    void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
struct PromiseUnref {
    void operator()(GstPromise* p) const { gst_promise_unref(p); }
};
struct DescriptionFree {
    void operator()(GstWebRTCSessionDescription* d) const { gst_webrtc_session_description_free(d); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

template <class T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;
template <class T>
using GObjPtr = std::unique_ptr<T, GObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using PromisePtr = std::unique_ptr<GstPromise, PromiseUnref>;
using DescriptionPtr = std::unique_ptr<GstWebRTCSessionDescription, DescriptionFree>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;

// The SDP text of a description.
inline std::string sdp_text(const GstWebRTCSessionDescription& description) {
    // The call returns a newly allocated string; it is copied before the handle frees it, and null
    // becomes an empty string.
    GCharPtr text(gst_sdp_message_as_text(description.sdp));
    return text ? std::string(text.get()) : std::string();
}

}  // namespace mv::whip
