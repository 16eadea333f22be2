#pragma once
// The engine's command line for one stream, and for one test encode, as pure functions of their inputs.
// Two forms: the Windows one captures an output with the desktop-duplication source in graphics memory;
// the Linux one captures the X screen at the monitor's position, whose frames are already in system memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stream/stream_options.h"

namespace mv::stream {

using Args = std::vector<std::string>;

// Windows: the desktop-duplication source of output `outputIndex`.
struct DdagrabCapture {};

// Linux: the rectangle of the chosen monitor on the X screen `display` (as XRandR reports it).
struct X11Capture {
    std::string display;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

using CaptureInput = std::variant<DdagrabCapture, X11Capture>;

struct StreamCommandInput {
    std::string encoder;
    StreamOptions options;  // outputIndex, fps, kbps, downscale, audio, cursor and region are used
    std::uint16_t video_port = 0;
    std::optional<std::uint16_t> low_port;
    std::optional<std::uint16_t> audio_port;
    bool ring = false;  // replay wanted and its folder made
    std::filesystem::path replay_folder;
};

inline constexpr std::string_view kColourTag =
    "setparams=colorspace=bt470bg:range=tv:color_primaries=bt709:color_trc=iec61966-2-1";
// The render node the VAAPI encoders open on Linux.
inline constexpr std::string_view kVaapiDevice = "/dev/dri/renderD128";

std::uint32_t clamp_fps(std::uint32_t fps);
std::uint32_t clamp_kbps(std::uint32_t kbps);
bool is_av1_encoder(std::string_view encoder);
// Encoders that take the frames in graphics memory when the capture delivers them there (Windows form).
bool takes_gpu_frames(std::string_view encoder);
// Encoders that need their frames uploaded to a VAAPI device (Linux form).
bool needs_vaapi_upload(std::string_view encoder);

void encoder_args(Args& out, std::string_view encoder, std::uint32_t fps, std::uint32_t kbps);
void rtp_output_args(Args& out, bool av1, std::uint16_t port, bool ring,
                     const std::filesystem::path& replay_folder);
std::string replay_segment_args(std::string_view prefix, const std::filesystem::path& replay_folder);

Args build_stream_command(const StreamCommandInput& input, const CaptureInput& capture);

// Three black 1280x720 frames encoded with `encoder` and thrown away.
Args test_encode_args(std::string_view encoder, bool linux_form);

}  // namespace mv::stream
