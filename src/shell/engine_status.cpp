#include "shell/engine_status.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/open_beneath.h"
#include "common/small_file.h"
#include "common/unique_fd.h"

#include "common/text.h"
#include "stream/engine_paths.h"

namespace mv::shell {

namespace fs = std::filesystem;

EngineStatus read_engine_status(const fs::path& engine_dir, const fs::path& engine) {
    EngineStatus status;
    // Everything is looked up from the folder itself, so that no link in it (an archive may have left
    // some) makes this read a file outside it, and a FIFO or device named "version.txt" cannot block it.
    const UniqueFd dir(::open(engine_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return status;
    if (const SmallFile file = read_small_file_at(dir.get(), "version.txt");
        file.text && is_valid_utf8(*file.text)) {
        status.version = std::string(trim_unicode_white_space(*file.text));
    }
    const fs::path relative = engine.lexically_relative(engine_dir);
    const bool exists = !relative.empty() && open_beneath(dir.get(), relative.c_str(), O_PATH).valid();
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
