#pragma once
// `native_clip_read` and `native_clip_reveal`: the web client's access to saved clips, and to nothing else
// on the disk.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"
#include "platform/clip_files_reveal.h"

namespace mv::shell {

inline constexpr std::uint64_t kClipReadLimit = 104'857'600;  // 100 MiB

// The canonical path of an existing ".mp4" file inside the clips folder (or a folder below it), or an
// error: the folder's or the file system's text, or "arquivo fora da pasta de clipes".
Result<std::filesystem::path> check_clip_path(std::string_view path,
                                              const Result<std::filesystem::path>& clips_dir);

// Opens the checked file once more, without following a link in its last step, and makes sure that what
// was opened is still that very path: a link or folder swapped in after the check is refused.
Result<UniqueFd> open_checked_clip(const std::filesystem::path& canonical);

// Reads an open clip, at most `limit` bytes; "clipe grande demais para o chat" when it holds more, even
// when it grew after its size was looked at.
Result<std::vector<std::uint8_t>> read_clip_bounded(int fd, std::uint64_t limit);

// The whole clip.
Result<std::vector<std::uint8_t>> native_clip_read(std::string_view path,
                                                   const Result<std::filesystem::path>& clips_dir,
                                                   std::uint64_t limit = kClipReadLimit);

// Shows the clip selected in the file manager; not waited for.
Status native_clip_reveal(std::string_view path, const Result<std::filesystem::path>& clips_dir,
                          platform::FileReveal& reveal);

}  // namespace mv::shell
