#pragma once
// Files replaced whole: written to a temporary file beside the target, flushed to disk, then renamed over
// it, so a crash or a full disk leaves the old file or the new one, never a torn one. Every write takes a
// temporary name of its own, so two processes writing the same file at once never share one.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv {

// The mode of the files the program keeps for its user alone: settings, state, the browser's preferences.
inline constexpr std::filesystem::perms kPrivateFileMode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Writes `bytes` to `target` through a fresh "<target>.tmp-XXXXXX", which is given `mode`. The error is the
// system's text.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             std::filesystem::perms mode = kPrivateFileMode);

// The same inside the folder open at `dir_fd`: `name` is one path component, and neither the temporary
// file nor the target is reached through a symbolic link (a link at `name` is replaced, not followed).
Status write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                std::filesystem::perms mode = kPrivateFileMode);

// Copies `source` to `staging` (replacing it, never writing through a link there), flushes it, gives it
// `mode`, and answers; the caller renames.
Status copy_file_flushed(const std::filesystem::path& source, const std::filesystem::path& staging,
                         std::filesystem::perms mode);
// The same from an open file, read from its start whatever its offset.
Status copy_fd_flushed(int source_fd, const std::filesystem::path& staging, std::filesystem::perms mode);

// Copies `source` to a fresh "<beside>.tmp-XXXXXX" in the folder of `beside`, flushed and given `mode`;
// answers that path, which the caller renames or removes.
Result<std::filesystem::path> copy_to_fresh_staging(const std::filesystem::path& source,
                                                    const std::filesystem::path& beside,
                                                    std::filesystem::perms mode);

// Flushes the directory entry changes of `dir` (a rename) to disk; failures are ignored.
void sync_directory(const std::filesystem::path& dir);

}  // namespace mv
