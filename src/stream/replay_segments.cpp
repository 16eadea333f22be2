/*
 * Picks the newest usable segment files of a folder. list_replay_segments gathers the time, name
 * and size of each entry it can read, and choose_replay_segments, which touches no disk, filters,
 * sorts and cuts that list.
 */
#include "stream/replay_segments.h"

#include <algorithm>

#include "common/utf8.h"

namespace mv::stream {
namespace fs = std::filesystem;

std::vector<std::string> choose_replay_segments(std::vector<ReplaySegmentEntry> entries, std::size_t count,
                                                std::string_view prefix) {
    std::erase_if(entries, [&](const ReplaySegmentEntry& e) {
        const std::string_view n = e.name;
        return !n.starts_with(prefix) || !n.ends_with(".ts") || e.size == 0;
    });
    std::sort(entries.begin(), entries.end(), [](const ReplaySegmentEntry& a, const ReplaySegmentEntry& b) {
        if (a.modified != b.modified) return a.modified < b.modified;
        return a.name < b.name;
    });
    // The oldest come first, so the surplus is skipped at the front: 20 entries with a count of 15
    // skip 5. The comparison keeps the unsigned subtraction from wrapping when there are fewer.
    const std::size_t skip = entries.size() > count ? entries.size() - count : 0;
    std::vector<std::string> names;
    for (std::size_t i = skip; i < entries.size(); ++i)
        names.push_back(std::move(entries[i].name));
    return names;
}

std::vector<std::string> list_replay_segments(const fs::path& folder, std::size_t count,
                                              std::string_view prefix) {
    std::vector<ReplaySegmentEntry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        // Each entry has its own error code, so a file deleted during the listing is skipped and
        // does not end the loop through ec.
        std::error_code entry_ec;
        const auto size = e.file_size(entry_ec);
        if (entry_ec) continue;
        const auto time = e.last_write_time(entry_ec);
        if (entry_ec) continue;
        entries.push_back({time.time_since_epoch().count(), utf8_lossy(e.path().filename().string()), size});
    }
    return choose_replay_segments(std::move(entries), count, prefix);
}

}  // namespace mv::stream
