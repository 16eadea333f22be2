#pragma once
// The per-user folders of the streaming engine. Each only computes its path; whoever writes creates it.
#include <filesystem>

#include "common/result.h"

namespace mv::stream {

// "<product>/engine": the installed engine build.
std::filesystem::path engine_dir();
// The engine executable inside `engine_dir` ("ffmpeg", the Linux build's name).
std::filesystem::path engine_ffmpeg_path();
// "<product>/replay": the ring of segment files of a stream with replay buffer.
std::filesystem::path replay_dir();
// "<Videos>/Mirevalta": where clips are saved.
Result<std::filesystem::path> clips_dir();

}  // namespace mv::stream
