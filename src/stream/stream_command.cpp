/*
 * Builds FFmpeg argument lists as plain strings, without running anything. build_stream_command
 * lays them out in the order FFmpeg needs: global options, the video input, the optional sound
 * input, the filters, then one group per output made of its -map, its encoder options and its
 * destination. Options apply to the next input or output named, so moving a group changes what it
 * acts on. The capture kind decides where frames start, and with it which download or upload steps
 * the filter chains carry. test_encode_args repeats the same upload rule for a short trial.
 */
#include "stream/stream_command.h"

#include <algorithm>

namespace mv::stream {
namespace {

using std::to_string;

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts)
        s += p;
    return s;
}

void push(Args& out, std::initializer_list<std::string_view> items) {
    for (auto i : items)
        out.emplace_back(i);
}

std::int32_t region_offset(std::int32_t v) {
    return v > 0 ? v : 0;
}
// At least 64 and always even, as the 4:2:0 nv12 format halves both dimensions for colour: 40
// gives 64, 801 gives 800.
std::int32_t region_extent(std::int32_t v) {
    return v < 65 ? 64 : (v & ~std::int32_t{1});
}

std::string rtp_url(std::uint16_t port) {
    return "rtp://127.0.0.1:" + to_string(port) + "?pkt_size=1200";
}

void video_input_args(Args& out, const StreamCommandInput& in, std::uint32_t fps,
                      const CaptureInput& capture) {
    const StreamOptions& o = in.options;
    push(out, {"-fflags", "nobuffer", "-flags", "low_delay", "-thread_queue_size", "64"});
    if (std::holds_alternative<DdagrabCapture>(capture)) {
        std::string source = "ddagrab=output_idx=" + to_string(o.output_index) +
                             ":framerate=" + to_string(fps) + ":draw_mouse=" + (o.cursor ? "1" : "0");
        if (o.region) {
            source += ":offset_x=" + to_string(region_offset(o.region->x)) +
                      ":offset_y=" + to_string(region_offset(o.region->y)) +
                      ":video_size=" + to_string(region_extent(o.region->width)) + "x" +
                      to_string(region_extent(o.region->height));
        }
        push(out, {"-f", "lavfi", "-i"});
        out.push_back(std::move(source));
        return;
    }
    const auto& x11 = std::get<X11Capture>(capture);
    // Held in 64 bits so that adding a 32-bit offset to the monitor's position cannot overflow.
    // The region counts from the monitor's corner: a monitor at x 1920 with a region at x 100 is
    // captured from 2020.
    std::int64_t left = x11.x;
    std::int64_t top = x11.y;
    std::int64_t width = x11.width;
    std::int64_t height = x11.height;
    if (o.region) {
        left += region_offset(o.region->x);
        top += region_offset(o.region->y);
        width = region_extent(o.region->width);
        height = region_extent(o.region->height);
    }
    push(out, {"-f", "x11grab", "-framerate"});
    out.push_back(to_string(fps));
    push(out, {"-draw_mouse", o.cursor ? "1" : "0", "-video_size"});
    out.push_back(to_string(width) + "x" + to_string(height));
    out.push_back("-i");
    out.push_back(x11.display + "+" + to_string(left) + "," + to_string(top));
}

}  // namespace

std::uint32_t clamp_fps(std::uint32_t fps) {
    return std::clamp<std::uint32_t>(fps, 15, 120);
}
std::uint32_t clamp_kbps(std::uint32_t kbps) {
    return std::clamp<std::uint32_t>(kbps, 1000, 20000);
}

bool is_av1_encoder(std::string_view encoder) {
    return encoder.size() >= 4 && encoder.substr(0, 4) == "av1_";
}

bool takes_gpu_frames(std::string_view e) {
    return e == "h264_nvenc" || e == "h264_amf" || e == "av1_nvenc" || e == "av1_amf";
}

bool needs_vaapi_upload(std::string_view e) {
    return e == "h264_vaapi" || e == "av1_vaapi";
}

void encoder_args(Args& out, std::string_view name, std::uint32_t fps, std::uint32_t kbps) {
    push(out, {"-c:v", name});
    if (is_av1_encoder(name)) {
        if (name == "av1_amf") {
            push(out, {"-usage", "ultralowlatency", "-quality", "speed", "-rc", "cbr"});
        } else if (name == "av1_nvenc") {
            push(out, {"-preset", "p1", "-tune", "ull", "-rc", "cbr", "-zerolatency", "1", "-delay", "0",
                       "-forced-idr", "1"});
        } else if (name == "av1_vaapi") {
            push(out, {"-rc_mode", "CBR"});
        } else {
            push(out, {"-preset", "veryfast", "-low_delay_brc", "1"});
        }
    } else if (name == "h264_amf") {
        push(out, {"-usage", "ultralowlatency", "-quality", "speed", "-rc", "cbr", "-profile:v", "high"});
    } else if (name == "h264_qsv") {
        push(out, {"-preset", "veryfast", "-look_ahead", "0", "-low_delay_brc", "1", "-profile:v", "high"});
    } else if (name == "h264_nvenc") {
        push(out, {"-preset", "p1", "-tune", "ull", "-rc", "cbr", "-zerolatency", "1", "-delay", "0",
                   "-forced-idr", "1", "-spatial-aq", "1", "-profile:v", "high"});
    } else if (name == "h264_vaapi") {
        push(out, {"-rc_mode", "CBR", "-profile:v", "high"});
    } else if (name == "libx264") {
        push(out, {"-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high"});
    } else {
        // Every name not matched above lands here, so an encoder that takes other options needs
        // its own branch.
        push(out, {"-hw_encoding", "1", "-rate_control", "cbr", "-scenario", "display_remoting"});
    }
    // A rate of 6000 gives 6000k as both target and ceiling, with a 3000k buffer, which is half a
    // second of video.
    const std::string rate = to_string(kbps) + "k";
    push(out, {"-b:v", rate, "-maxrate", rate, "-bufsize"});
    out.push_back(to_string(kbps / 2) + "k");
    // No B-frames, since they make the encoder wait for later frames; a keyframe interval equal to
    // the frame rate gives about one keyframe a second.
    push(out, {"-bf", "0", "-g"});
    out.push_back(to_string(fps));
}

// Builds the segment half of a tee output. The files last about 2 seconds each and are numbered 00
// to 19 before the first is overwritten, so the ring holds about 40 seconds. A failure to write
// them is ignored and does not end the other output.
std::string replay_segment_args(std::string_view prefix, const std::filesystem::path& replay_folder) {
    // The segment muxer reads its file name as a pattern: a '%' of the folder itself is doubled so it stays
    // a character and only the number's "%02d" is replaced.
    std::string path;
    for (char c : replay_folder.string()) {
        if (c == '%') path += '%';
        path += c;
    }
    path = (std::filesystem::path(path) / (std::string(prefix) + "%02d.ts")).string();
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string escaped;
    // Brackets, bars and quotes mean something to the tee muxer, so they are escaped: the folder
    // "/r/50%|a" with prefix "v" ends as "/r/50%%\|a/v%02d.ts".
    for (char c : path) {
        if (c == '[' || c == ']' || c == '|' || c == '\'' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "[f=segment:onfail=ignore:segment_time=2:segment_wrap=20:segment_format=mpegts:"
           "segment_format_options=mpegts_flags=initial_discontinuity]" +
           escaped;
}

void rtp_output_args(Args& out, bool av1, std::uint16_t port, bool ring,
                     const std::filesystem::path& replay_folder) {
    if (av1) {
        push(out, {"-strict", "experimental"});
    } else {
        // Repeats the codec headers at each keyframe, so a receiver that joins late can start
        // decoding there.
        push(out, {"-bsf:v", "dump_extra=freq=keyframe"});
    }
    if (ring) {
        push(out, {"-f", "tee"});
        // The tee sends one encoding to both places, so the replay costs no second encode; the '|'
        // separates the two.
        out.push_back("[f=rtp:payload_type=102]" + rtp_url(port) + "|" +
                      replay_segment_args("v", replay_folder));
    } else {
        push(out, {"-f", "rtp", "-payload_type", "102"});
        out.push_back(rtp_url(port));
    }
}

Args build_stream_command(const StreamCommandInput& in, const CaptureInput& capture) {
    const StreamOptions& o = in.options;
    const bool linux_form = std::holds_alternative<X11Capture>(capture);
    const std::uint32_t fps = clamp_fps(o.fps);
    const std::uint32_t kbps = clamp_kbps(o.kbps);
    const std::uint32_t low_fps = std::min<std::uint32_t>(fps, 60);
    const bool av1 = is_av1_encoder(in.encoder);
    const bool upload = linux_form && needs_vaapi_upload(in.encoder);
    // Frames captured into graphics memory are brought down before the software scaler; on Linux they are
    // in system memory from the start.
    const std::string download = linux_form ? "" : "hwdownload,";
    const std::string upload_tail = upload ? ",hwupload" : "";

    Args out;
    // The progress blocks go to standard error once a second, the same stream that carries the
    // engine's log lines.
    push(out,
         {"-hide_banner", "-loglevel", "warning", "-nostats", "-progress", "pipe:2", "-stats_period", "1"});
    if (upload) push(out, {"-vaapi_device", kVaapiDevice});
    video_input_args(out, in, fps, capture);
    if (o.audio) {
        // Raw samples carry no header, so format, rate and channels must be stated. This has to
        // stay the second input, as the sound output maps it as 1:a:0.
        push(out, {"-f", "f32le", "-ar", "48000", "-ac", "2", "-thread_queue_size", "1024", "-i", "pipe:0"});
    }

    std::string main_chain;
    if (o.downscale) {
        // A height of -2 keeps the aspect ratio and rounds to an even number: 3440x1440 becomes
        // 1280x536.
        main_chain = cat({download,
                          "format=bgra,scale=1280:-2:flags=fast_bilinear:out_color_matrix=bt601:out_range=tv,"
                          "format=nv12,",
                          kColourTag});
    } else if (!linux_form && takes_gpu_frames(in.encoder)) {
        // No download: this encoder takes the frames where they are, so only the colour tag is
        // set.
        main_chain = std::string(kColourTag);
    } else {
        main_chain =
            cat({download, "format=bgra,scale=out_color_matrix=bt601:out_range=tv,format=nv12,", kColourTag});
    }
    main_chain += upload_tail;

    if (in.low_port) {
        const std::string low_chain =
            "fps=" + to_string(low_fps) + "," + download +
            "format=bgra,scale=1280:-2:flags=fast_bilinear:out_color_matrix=bt601:out_range=tv,format=nv12," +
            std::string(kColourTag) + upload_tail;
        out.push_back("-filter_complex");
        // One capture feeds both outputs through split. The final labels must match the -map
        // values below.
        out.push_back("[0:v]split=2[cheia][baixa];[cheia]" + main_chain + "[v_cheia];[baixa]" + low_chain +
                      "[v_baixa]");
        push(out, {"-map", "[v_cheia]"});
    } else {
        out.push_back("-vf");
        out.push_back(main_chain);
        push(out, {"-map", "0:v:0"});
    }

    encoder_args(out, in.encoder, fps, kbps);
    rtp_output_args(out, av1, in.video_port, in.ring, in.replay_folder);

    if (in.low_port) {
        push(out, {"-map", "[v_baixa]"});
        // The smaller version has a fixed 3000 kbps and at most 60 frames a second, and it stays
        // out of the replay ring.
        encoder_args(out, in.encoder, low_fps, 3000);
        rtp_output_args(out, av1, *in.low_port, false, in.replay_folder);
    }

    // Without o.audio there is no second input to map, so a port alone is not enough.
    if (in.audio_port && o.audio) {
        push(out, {"-map", "1:a:0", "-af", "aresample=async=1000", "-c:a", "libopus", "-b:a", "160k",
                   "-frame_duration", "10", "-application", "audio"});
        if (in.ring) {
            push(out, {"-f", "tee"});
            out.push_back("[f=rtp:payload_type=111]" + rtp_url(*in.audio_port) + "|" +
                          replay_segment_args("a", in.replay_folder));
        } else {
            push(out, {"-f", "rtp", "-payload_type", "111"});
            out.push_back(rtp_url(*in.audio_port));
        }
    }
    return out;
}

Args test_encode_args(std::string_view encoder, bool linux_form) {
    Args out;
    push(out, {"-hide_banner", "-loglevel", "error"});
    // The VAAPI encoders need the device and the upload here as well; without them the trial would
    // fail whatever the hardware can do.
    const bool upload = linux_form && needs_vaapi_upload(encoder);
    if (upload) push(out, {"-vaapi_device", kVaapiDevice});
    push(out, {"-f", "lavfi", "-i", "color=c=black:s=1280x720:r=30"});
    if (upload) push(out, {"-vf", "format=nv12,hwupload"});
    push(out, {"-frames:v", "3", "-c:v", encoder, "-f", "null", "-"});
    return out;
}

}  // namespace mv::stream
