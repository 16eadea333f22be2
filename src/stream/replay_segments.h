#pragma once
// The replay ring's segment files: which of them make a clip.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mv::stream {

struct ReplaySegmentEntry {
    std::int64_t modified = 0;  // last-write time, in the file system's clock ticks
    std::string name;           // file name alone
    std::uintmax_t size = 0;
};

// The names of the newest `count` entries that begin with `prefix`, end with ".ts" and are not empty,
// oldest first; equal times are ordered by name, byte by byte.
std::vector<std::string> choose_replay_segments(std::vector<ReplaySegmentEntry> entries, std::size_t count,
                                                std::string_view prefix);

// The same, from the replay folder's listing; a folder that cannot be listed gives no names.
std::vector<std::string> list_replay_segments(const std::filesystem::path& folder, std::size_t count,
                                              std::string_view prefix);

}  // namespace mv::stream
