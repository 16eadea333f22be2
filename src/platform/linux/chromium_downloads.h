#pragma once
// Files the browser saves for the host. A page's large command body arrives as one (the host names the
// folder and waits for the name); it is taken whole and removed. A person's own download that the browser
// saved in that folder meanwhile goes on to their downloads folder under the name the page gave it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mv::platform {

// Whether a download's suggested name is the one under which the page has the browser save call `id`'s
// body ("mv-body-<id>"; the browser may add an extension of its choice).
bool is_body_file_name(std::string_view suggested, std::uint64_t id);

// The file's bytes, read without following a link into `room` (a buffer made ready for them beforehand, or
// none), and the file removed. A file above `limit` is removed unread and answers `kBodyTooLargeText`.
// With `keep_open` the removed file's handle goes there instead of being closed: the last close of a removed
// file gives its pages back, several milliseconds for a large body, which the caller may do later.
Result<std::vector<std::uint8_t>> take_saved_body(const std::filesystem::path& file, std::size_t limit,
                                                  std::vector<std::uint8_t> room = {},
                                                  UniqueFd* keep_open = nullptr);

// A download's suggested name as one file name: no folder parts, no hidden or empty name.
std::string safe_download_name(std::string_view suggested);

// Moves `file` into `folder` as `name`, or as "name (2).ext" and so on when that is taken: never over a
// file that is there. Answers where it went.
Result<std::filesystem::path> move_without_replacing(const std::filesystem::path& file,
                                                     const std::filesystem::path& folder,
                                                     std::string_view name);

// The person's downloads folder: the desktop's own (XDG user dirs), else ~/Downloads.
std::filesystem::path downloads_folder();

}  // namespace mv::platform
