#pragma once
// Files replaced whole: written to a temporary file beside the target, flushed to disk, then renamed over
// it, so a crash or a full disk leaves the old file or the new one, never a torn one.
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace mv {

// Writes `bytes` to `target` through "<target>.tmp". The error is the system's text.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Copies `source` to `staging` (replacing it), flushes it, gives it `mode`, and answers; the caller renames.
Status copy_file_flushed(const std::filesystem::path& source, const std::filesystem::path& staging,
                         std::filesystem::perms mode);

// Flushes the directory entry changes of `dir` (a rename) to disk; failures are ignored.
void sync_directory(const std::filesystem::path& dir);

}  // namespace mv
