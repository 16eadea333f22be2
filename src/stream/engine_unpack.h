#pragma once
// Unpacking the engine archive (any format libarchive reads) into the engine folder. Nothing may land
// outside that folder: absolute names, names that climb out with "..", links that point out, and entries
// that would be written through a link are refused, and the unpacking stops there.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace mv::stream {

// The entry's name as a normal relative path inside the folder, or none when it would leave it.
std::optional<std::filesystem::path> entry_path_inside(std::string_view name);
// Whether a symbolic link at `entry` (relative, normal) pointing at `target` stays inside the folder.
bool link_target_inside(const std::filesystem::path& entry, std::string_view target);

// Fails with a description of the first problem; the caller answers its own text.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace mv::stream
