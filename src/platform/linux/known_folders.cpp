/*
 * Finds the per-user data and videos folders from the environment, falling back step by step. An
 * empty path means "not found" between the helpers, and the public functions go on to their next
 * choice when they see one. Nothing here creates a folder or checks that it exists.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace mv::platform {
namespace fs = std::filesystem;

namespace {

// An unset, empty or relative value counts alike as absent, so no result depends on the working
// directory.
fs::path absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return {};
    fs::path p(v);
    return p.is_absolute() ? p : fs::path{};
}

fs::path home_dir() {
    return absolute_env("HOME");
}

// One line of user-dirs.dirs: XDG_VIDEOS_DIR="$HOME/Videos".
fs::path videos_from_user_dirs(const fs::path& config, const fs::path& home) {
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_VIDEOS_DIR=\"";
    while (std::getline(in, line)) {
        // The size check rejects a line whose only quote is the opening one; without it the length
        // below would wrap around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With home /home/ana, "$HOME/Videos" becomes /home/ana/Videos.
        if (value.rfind("$HOME", 0) == 0) {
            if (home.empty()) return {};
            value = home.string() + value.substr(5);
        }
        fs::path p(value);
        return p.is_absolute() ? p : fs::path{};
    }
    return {};
}

}  // namespace

fs::path local_app_data() {
    if (fs::path p = absolute_env("LOCALAPPDATA"); !p.empty()) return p;
    if (fs::path p = absolute_env("XDG_DATA_HOME"); !p.empty()) return p;
    if (fs::path h = home_dir(); !h.empty()) return h / ".local" / "share";
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

fs::path videos_dir() {
    const fs::path home = home_dir();
    fs::path config = absolute_env("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home / ".config";
    if (!config.empty()) {
        if (fs::path p = videos_from_user_dirs(config, home); !p.empty()) return p;
    }
    return (home.empty() ? local_app_data() : home) / "Videos";
}

}  // namespace mv::platform
