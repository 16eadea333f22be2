#pragma once
// Unpacking the engine archive (any format libarchive reads) into the engine folder. Nothing may land
// outside that folder, and nothing in it may lead outside: absolute names, names that climb out with "..",
// entries written through a link, and symbolic links whose target, followed through the links already
// unpacked and through those an earlier engine left in the folder, leaves the folder are all refused. The
// archive is unpacked into a fresh folder of its own first and only moved into the engine folder once every
// entry passed, so a refused archive leaves nothing behind and the earlier engine stands as it was.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mv::stream {

// The entry's name as a normal relative path inside the folder, or none when it would leave it.
std::optional<std::filesystem::path> entry_path_inside(std::string_view name);
// Whether a symbolic link at `entry` (relative, normal) pointing at `target` stays inside the folder as
// text. Only the first check: see `link_resolves_inside`.
bool link_target_inside(const std::filesystem::path& entry, std::string_view target);
// Whether a link at `entry` (relative to `root`) pointing at `target` stays inside `root` when followed
// the way the system would, through every link already under `root`.
bool link_resolves_inside(const std::filesystem::path& root, const std::filesystem::path& entry,
                          std::string_view target);
// The same through folders laid one over the other: a name is looked up in each in turn and the first that
// holds it decides (the unpacked archive over the engine folder it is about to be moved into).
bool link_resolves_inside_layers(const std::vector<std::filesystem::path>& layers,
                                 const std::filesystem::path& entry, std::string_view target);

// Fails with a description of the first problem; the caller answers its own text. An archive without
// `must_hold` (a path relative to the folder) is refused too, before anything reaches the folder.
Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const std::filesystem::path& must_hold);

}  // namespace mv::stream
