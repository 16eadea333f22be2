/*
 * Builds a clip by listing the newest replay segments, joining them through the engine's ffmpeg
 * and waiting for it to end. Its standard error supplies the message when the exit code is not
 * zero.
 */
#include "stream/clip_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/os_error.h"
#include "common/utf8.h"
#include "platform/child_process.h"
#include "stream/clip_name.h"
#include "stream/engine_paths.h"
#include "stream/replay_segments.h"

namespace mv::stream {
namespace fs = std::filesystem;

namespace {

std::string concat_input(const std::vector<std::string>& names) {
    std::string s = "concat:";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += '|';
        s += names[i];
    }
    return s;
}

// A clip holds the screen and the voices of a room: the folder the program makes for them is the user's
// alone. One that already stands (the user's own, or opened by them) is left as it is.
Status make_clips_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    // mkdir sets the mode as it creates the folder, leaving no moment with wider access; EEXIST
    // counts as success.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
    return {};
}

}  // namespace

std::uint32_t clip_segment_count(std::uint32_t seconds) {
    // The extra segment covers the division's remainder: 30 seconds give 16 segments, 5 give 3,
    // and 100 is clamped to 38 and gives 20.
    return std::clamp<std::uint32_t>(seconds, 5, 38) / 2 + 1;
}

Args clip_mux_args(const std::vector<std::string>& video, const std::vector<std::string>& audio,
                   const fs::path& output) {
    // Original timestamps are kept on both inputs so that sound and picture stay aligned;
    // make_zero then shifts the output to start at zero.
    Args a = {"-hide_banner", "-loglevel", "error", "-y", "-copyts", "-i", concat_input(video)};
    if (!audio.empty()) {
        a.insert(a.end(), {"-copyts", "-i", concat_input(audio), "-map", "0:v:0", "-map", "1:a:0", "-c:a",
                           "aac", "-b:a", "160k"});
    } else {
        a.insert(a.end(), {"-map", "0:v:0"});
    }
    a.insert(a.end(),
             {"-c:v", "copy", "-avoid_negative_ts", "make_zero", "-movflags", "+faststart", output.string()});
    return a;
}

std::string last_error_line(std::string_view text) {
    if (text.empty()) return "falha ao salvar";
    // One line end is removed first, or the search would find it and give an empty line:
    // "a\nb\r\n" gives "b".
    if (text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const std::size_t nl = text.rfind('\n');
    return utf8_lossy(nl == std::string_view::npos ? text : text.substr(nl + 1));
}

Result<std::string> save_replay_clip(fs::path clips_folder, std::string name, std::uint32_t seconds) {
    const std::size_t n = clip_segment_count(seconds);
    const fs::path replay = replay_dir();
    const std::vector<std::string> video = list_replay_segments(replay, n, "v");
    // Video needs two segments, while missing audio just makes a silent clip.
    if (video.size() < 2) return fail(kReplayFilling);
    const std::vector<std::string> audio = list_replay_segments(replay, n, "a");

    if (Status made = make_clips_folder(clips_folder); !made) return fail(made.error());
    const fs::path output = clips_folder / (clean_clip_name(name) + ".mp4");

    platform::ChildSpec spec;
    spec.program = engine_ffmpeg_path();
    spec.args = clip_mux_args(video, audio, output);
    // Relative segment names in the concat input resolve against this folder.
    spec.working_dir = replay;
    spec.stderr_mode = platform::ChildStdio::pipe;
    Result<platform::ChildProcess> child = platform::spawn_child(spec);
    if (!child) return fail(child.error());
    UniqueFd err = child->take_stderr();
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    const std::string text = platform::read_to_end(err.get());
    if (child->wait() == 0) return output.string();
    return fail(last_error_line(text));
}

}  // namespace mv::stream
