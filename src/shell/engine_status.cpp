#include "shell/engine_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"

#include "media/white_space.h"
#include "stream/engine_paths.h"

namespace mv::shell {

namespace fs = std::filesystem;

namespace {

// The file's bytes; nothing on any failure, a folder in its place included.
std::optional<std::string> read_whole(const fs::path& p) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

EngineStatus read_engine_status(const fs::path& engine_dir, const fs::path& engine) {
    EngineStatus status;
    if (const auto text = read_whole(engine_dir / "version.txt"); text && media::is_valid_utf8(*text)) {
        status.version = std::string(media::trim_white_space(*text));
    }
    std::error_code ec;
    const bool exists = fs::exists(engine, ec) && !ec;
    status.installed = exists && status.version.has_value();
    return status;
}

EngineStatus engine_status() {
    return read_engine_status(stream::engine_dir(), stream::engine_ffmpeg_path());
}

nlohmann::ordered_json to_json(const EngineStatus& status) {
    nlohmann::ordered_json version = nullptr;
    if (status.version) version = *status.version;
    return {{"installed", status.installed}, {"version", version}};
}

}  // namespace mv::shell
