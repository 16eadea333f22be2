#pragma once
// Choosing the video encoder by trying: a short test encode with each candidate in a fixed order, the
// first that passes wins. The answers are kept for the life of the process.
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::stream {

// Candidates in the order they are tried. The Linux lists put the VAAPI encoders where the Windows ones
// have AMD's, and the software H.264 encoder where Windows has Media Foundation's.
inline constexpr std::array<std::string_view, 4> kWindowsH264Candidates = {"h264_nvenc", "h264_amf",
                                                                           "h264_qsv", "h264_mf"};
inline constexpr std::array<std::string_view, 3> kWindowsAv1Candidates = {"av1_nvenc", "av1_amf", "av1_qsv"};
inline constexpr std::array<std::string_view, 4> kLinuxH264Candidates = {"h264_nvenc", "h264_vaapi",
                                                                         "h264_qsv", "libx264"};
inline constexpr std::array<std::string_view, 3> kLinuxAv1Candidates = {"av1_nvenc", "av1_vaapi", "av1_qsv"};

inline constexpr char kNoEncoderText[] = "nenhum codificador de vídeo funcionou neste PC";

class H264EncoderCache {
  public:
    std::optional<std::string> get();
    void store(std::string name);
    void clear();

  private:
    std::mutex mutex_;
    std::optional<std::string> name_;
};

class Av1EncoderCache {
  public:
    // Not probed yet: none; probed: the name found, or none inside.
    std::optional<std::optional<std::string>> get();
    void store(std::optional<std::string> name);
    // For tests: back to "not probed".
    void reset_for_tests();

  private:
    std::mutex mutex_;
    std::optional<std::optional<std::string>> probed_;
};

extern H264EncoderCache H264_ENCODER;
extern Av1EncoderCache AV1_ENCODER;

// Runs the engine once with `encoder`; passes when it started and exited with code 0.
bool test_encode(std::string_view encoder, bool linux_form);

// Blocking jobs.
Result<std::string> probe_h264_encoder(bool linux_form);
std::optional<std::string> probe_av1_encoder(bool linux_form);

}  // namespace mv::stream
