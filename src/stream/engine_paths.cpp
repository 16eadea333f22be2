/*
 * Joins fixed names onto the product and Videos folders.
 */
#include "stream/engine_paths.h"

#include "log/app_folders.h"
#include "platform/known_folders.h"

namespace mv::stream {

std::filesystem::path engine_dir() {
    return product_dir() / "engine";
}
std::filesystem::path engine_ffmpeg_path() {
    return engine_dir() / "ffmpeg";
}
std::filesystem::path replay_dir() {
    return product_dir() / "replay";
}

Result<std::filesystem::path> clips_dir() {
    std::filesystem::path videos = platform::videos_dir();
    // Joining onto an empty path would give a relative one, resolved against the working
    // directory.
    if (videos.empty()) return fail("the Videos folder is not known");
    return videos / "Mirevalta";
}

}  // namespace mv::stream
