#pragma once
// Saving the newest seconds of the replay ring as an MP4 clip: the video copied, the sound made AAC.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "stream/stream_command.h"

namespace mv::stream {

inline constexpr char kReplayFilling[] = "o replay ainda está enchendo; tente de novo em alguns segundos";

// Wanted seconds clamped to 5..38; the number of 2-second segments that cover them (3..20).
std::uint32_t clip_segment_count(std::uint32_t seconds);

// The engine's arguments for the clip made of `video` (and `audio` when any) into `output`.
Args clip_mux_args(const std::vector<std::string>& video, const std::vector<std::string>& audio,
                   const std::filesystem::path& output);

// The last line of the engine's standard error (lossy UTF-8, line end removed), "falha ao salvar" when
// there is none.
std::string last_error_line(std::string_view stderr_text);

// The blocking job: answers the clip's full path.
Result<std::string> save_replay_clip(std::filesystem::path clips_folder, std::string name,
                                     std::uint32_t seconds);

}  // namespace mv::stream
