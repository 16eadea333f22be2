/*
 * Captures the sound of chosen programs through PulseAudio, with one record stream for each
 * playing stream the filter accepts. Opening connects to the server, settles one sample format,
 * subscribes to changes and lists what already plays; later changes arrive as events and go
 * through the same check. An accepted input leads to a look-up of its sink, then to a stream on
 * that sink's monitor, whose data is turned into stereo float packets. Callbacks run only while
 * the main loop is iterated, so nothing is delivered between calls of wait_and_drain, which lends
 * the two receivers for that one round.
 */
#include "platform/app_audio_source.h"

#include <pulse/pulseaudio.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "platform/linux/pulse_samples.h"

namespace mv::platform {

namespace {

// The limit covers connecting and listing the inputs together, since both waits of open() share
// one deadline.
constexpr auto kOpenLimit = std::chrono::milliseconds(5000);
constexpr std::size_t kFrameBytesFloat = 8;
constexpr std::size_t kFrameBytesS16 = 4;

std::string pulse_error_text(int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return std::string(pa_strerror(code)) + " (" + hex + ")";
}

// Reads the process id from the playing stream's properties. The whole text must be a number that
// fits 32 bits: "4242" gives 4242, while "", "42x" and "4294967296" give nothing, and the filter
// is then asked without a pid.
std::optional<std::uint32_t> player_pid(const pa_proplist* props) {
    const char* text = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
    if (text == nullptr) return std::nullopt;
    const std::string_view s(text);
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return pid;
}

// Records, from the sound server, one stream per chosen playing stream (sink input): each monitors only
// its own sink input on the monitor of the sink it plays on. Everything runs on one thread, in the
// callbacks of its own main loop.
class PulseAppAudioSource final : public AppAudioSource {
  public:
    explicit PulseAppAudioSource(AudioProcessFilter wanted) : wanted_(std::move(wanted)) {}

    ~PulseAppAudioSource() override {
        // Streams go before the context they belong to, and the context before its loop. Callbacks
        // are cleared before each disconnect, so none runs on a half-destroyed object; the null
        // checks let a source whose open() failed midway be destroyed too.
        for (auto& [index, input] : inputs_)
            drop_stream(*input);
        if (context_ != nullptr) {
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_mainloop_free(loop_);
    }
    PulseAppAudioSource(const PulseAppAudioSource&) = delete;
    PulseAppAudioSource& operator=(const PulseAppAudioSource&) = delete;

    Status open() {
        loop_ = pa_mainloop_new();
        if (loop_ == nullptr) return fail(unavailable(PA_ERR_INTERNAL));
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Mirevalta");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Mirevalta", props);
        pa_proplist_free(props);
        if (context_ == nullptr) return fail(unavailable(PA_ERR_INTERNAL));
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return fail(unavailable(pa_context_errno(context_)));
        }
        const auto deadline = std::chrono::steady_clock::now() + kOpenLimit;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) return fail(unavailable(pa_context_errno(context_)));
            if (!iterate_until(deadline)) return fail("o Windows não respondeu");
        }
        if (Status s = choose_format(); !s) return s;

        // Subscribing comes before listing, so an input that starts between the two is still
        // reported. One that shows up both ways is harmless, because consider() skips an input
        // whose sink is unchanged.
        pa_context_set_subscribe_callback(context_, on_event, this);
        pa_operation* subscribed =
            pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
        if (subscribed == nullptr) return fail(pulse_error_text(pa_context_errno(context_)));
        pa_operation_unref(subscribed);
        pa_operation* listed = pa_context_get_sink_input_info_list(context_, on_input_info, this);
        if (listed == nullptr) return fail(pulse_error_text(pa_context_errno(context_)));
        while (pa_operation_get_state(listed) == PA_OPERATION_RUNNING) {
            if (!iterate_until(deadline)) {
                pa_operation_cancel(listed);
                pa_operation_unref(listed);
                return fail("o Windows não respondeu");
            }
        }
        pa_operation_unref(listed);
        return {};
    }

    void wait_and_drain(std::chrono::milliseconds max_wait, const AudioPacketFn& on_packet,
                        const AudioStreamGoneFn& on_gone) override {
        // The receivers belong to the caller, so the pointers hold only for this round; a packet
        // read while they are null, as during open(), is discarded.
        on_packet_ = &on_packet;
        on_gone_ = &on_gone;
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(max_wait).count();
        if (pa_mainloop_prepare(loop_, static_cast<int>(usec)) < 0 || pa_mainloop_poll(loop_) < 0 ||
            pa_mainloop_dispatch(loop_) < 0) {
            std::this_thread::sleep_for(max_wait);  // keep the capture's pace
        }
        on_packet_ = nullptr;
        on_gone_ = nullptr;
    }

  private:
    // State of one sink input. Callbacks hold its address, which stays put because the map owns it
    // through a unique_ptr; drop_stream() must run before it is freed.
    struct Input {
        PulseAppAudioSource* source = nullptr;
        std::uint32_t index = PA_INVALID_INDEX;
        bool wanted = false;
        std::uint32_t sink = PA_INVALID_INDEX;  // the sink its stream monitors
        pa_stream* stream = nullptr;
        pa_operation* lookup = nullptr;  // the pending look-up of that sink
    };

    static std::string unavailable(int code) {
        return "Windows sem captura de áudio por app (" + pulse_error_text(code) + ")";
    }

    // One round of the main loop, unless the deadline has passed.
    bool iterate_until(std::chrono::steady_clock::time_point deadline) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        // A single wait is capped at 100 ms: with 5 s left, the caller still gets to look at its
        // condition again after about 0.1 s.
        if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(usec, 100000))) < 0) return false;
        if (pa_mainloop_poll(loop_) < 0) return false;
        return pa_mainloop_dispatch(loop_) >= 0;
    }

    // Float samples first, signed 16-bit ones when the server refuses float.
    Status choose_format() {
        for (const pa_sample_format_t format : {PA_SAMPLE_FLOAT32LE, PA_SAMPLE_S16LE}) {
            const pa_sample_spec spec{format, 48000, 2};
            if (!pa_sample_spec_valid(&spec)) continue;
            pa_stream* probe = pa_stream_new(context_, "probe", &spec, nullptr);
            if (probe == nullptr) continue;
            pa_stream_unref(probe);
            spec_ = spec;
            return {};
        }
        return fail("formato de áudio recusado");
    }

    static void on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        auto* source = static_cast<PulseAppAudioSource*>(self);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
        // A removed input can no longer be asked about, so it goes straight to remove_input(); new
        // and changed ones are looked up first.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
            source->remove_input(index);
            return;
        }
        if (pa_operation* op = pa_context_get_sink_input_info(source->context_, index, on_input_info, self)) {
            pa_operation_unref(op);
        }
    }

    static void on_input_info(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
        if (eol != 0 || info == nullptr) return;
        static_cast<PulseAppAudioSource*>(self)->consider(*info);
    }

    void consider(const pa_sink_input_info& info) {
        auto& slot = inputs_[info.index];
        if (!slot) {
            slot = std::make_unique<Input>();
            slot->source = this;
            slot->index = info.index;
            // The filter is asked once per input, at first sight. Refused inputs stay in the map
            // too, so later events do not ask again.
            slot->wanted = wanted_(player_pid(info.proplist));
        }
        Input& input = *slot;
        // Events also come for changes such as volume; only a different sink needs work. After a
        // lost stream the sink is PA_INVALID_INDEX, so this test lets the input through again.
        if (!input.wanted || input.sink == info.sink) return;
        // New, or moved to another sink: monitor it there.
        drop_stream(input);
        input.sink = info.sink;
        input.lookup = pa_context_get_sink_info_by_index(context_, info.sink, on_sink_info, &input);
    }

    static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto& input = *static_cast<Input*>(userdata);
        // The end mark follows the info, or comes alone with a negative value on an error; either
        // way the operation is finished and its reference is given up here.
        if (eol != 0) {
            if (input.lookup != nullptr) pa_operation_unref(input.lookup);
            input.lookup = nullptr;
            return;
        }
        if (info == nullptr || input.stream != nullptr) return;
        input.source->connect_stream(input, info->monitor_source);
    }

    void connect_stream(Input& input, std::uint32_t monitor_source) {
        pa_stream* stream = pa_stream_new(context_, "Mirevalta captura", &spec_, nullptr);
        if (stream == nullptr) return;
        // Limits the recording to this one input instead of everything mixed into the sink; it
        // must be set before connecting.
        if (pa_stream_set_monitor_stream(stream, input.index) < 0) {
            pa_stream_unref(stream);
            return;
        }
        pa_stream_set_read_callback(stream, on_readable, &input);
        pa_stream_set_state_callback(stream, on_stream_state, &input);
        const std::size_t frame = spec_.format == PA_SAMPLE_FLOAT32LE ? kFrameBytesFloat : kFrameBytesS16;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        // 480 frames at 48000 per second make the 10 ms: 3840 bytes as float, 1920 as 16-bit
        // samples.
        attr.fragsize = static_cast<std::uint32_t>(480 * frame);  // 10 ms
        const std::string device = std::to_string(monitor_source);
        // The server fits the source's latency to fragsize and does not move the stream to another
        // source; consider() follows moves itself by opening a new stream.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, device.c_str(), &attr, flags) < 0) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_unref(stream);
            return;
        }
        input.stream = stream;
    }

    static void on_stream_state(pa_stream* stream, void* userdata) {
        auto& input = *static_cast<Input*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
        // Its sink went away; the next change of the sink input (a move) connects it again.
        input.source->drop_stream(input);
        input.sink = PA_INVALID_INDEX;
        if (input.source->on_gone_ != nullptr) (*input.source->on_gone_)(input.index);
    }

    static void on_readable(pa_stream* stream, std::size_t, void* userdata) {
        auto& input = *static_cast<Input*>(userdata);
        PulseAppAudioSource& source = *input.source;
        const bool is_float = source.spec_.format == PA_SAMPLE_FLOAT32LE;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t size = 0;
            // Size 0 means the buffer is empty and there is nothing to drop; null data with a size
            // is a hole, which still has to be dropped.
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) break;
            std::vector<float> samples;
            if (data == nullptr) {
                samples.assign(size / (is_float ? 4 : 2), 0.0f);  // a hole: silence
            } else if (is_float) {
                samples = f32_from_f32le(static_cast<const std::uint8_t*>(data), size);
            } else {
                samples = f32_from_s16le(static_cast<const std::uint8_t*>(data), size);
            }
            // The peeked memory is valid only until this call, so the samples are converted before
            // it.
            pa_stream_drop(stream);
            // Cuts to whole stereo pairs: 961 values become 960.
            samples.resize(samples.size() / 2 * 2);
            if (source.on_packet_ != nullptr) (*source.on_packet_)(input.index, samples);
        }
    }

    void drop_stream(Input& input) {
        if (input.lookup != nullptr) {
            // A cancelled look-up no longer calls on_sink_info(), which could otherwise use an
            // input that is gone or start a stream for the old sink.
            pa_operation_cancel(input.lookup);
            pa_operation_unref(input.lookup);
            input.lookup = nullptr;
        }
        if (input.stream == nullptr) return;
        pa_stream* stream = std::exchange(input.stream, nullptr);
        // Callbacks are cleared first, so that this disconnect is not taken for a lost stream and
        // reported through on_gone_.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    void remove_input(std::uint32_t index) {
        const auto it = inputs_.find(index);
        if (it == inputs_.end()) return;
        // Follows the filter's answer, not the stream: an accepted input is reported gone even
        // when no stream of it is open.
        const bool had_stream = it->second->wanted;
        drop_stream(*it->second);
        inputs_.erase(it);
        if (had_stream && on_gone_ != nullptr) (*on_gone_)(index);
    }

    AudioProcessFilter wanted_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_sample_spec spec_{PA_SAMPLE_FLOAT32LE, 48000, 2};
    std::map<std::uint32_t, std::unique_ptr<Input>> inputs_;
    const AudioPacketFn* on_packet_ = nullptr;
    const AudioStreamGoneFn* on_gone_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<AppAudioSource>> open_app_audio_source(AudioProcessFilter wanted) {
    auto source = std::make_unique<PulseAppAudioSource>(std::move(wanted));
    if (Status s = source->open(); !s) return fail(s.error());
    return std::unique_ptr<AppAudioSource>(std::move(source));
}

}  // namespace mv::platform
