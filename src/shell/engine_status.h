#pragma once
// `engine_status`: whether the external video engine is installed, and which version.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mv::shell {

struct EngineStatus {
    bool installed = false;
    std::optional<std::string> version;
    bool operator==(const EngineStatus&) const = default;
};

// From "version.txt" in `engine_dir` (trimmed; nothing when unreadable or not UTF-8) and whether the
// engine executable exists. Reads only.
EngineStatus read_engine_status(const std::filesystem::path& engine_dir, const std::filesystem::path& engine);

// The streaming engine's folder and executable.
EngineStatus engine_status();

nlohmann::ordered_json to_json(const EngineStatus& status);

}  // namespace mv::shell
