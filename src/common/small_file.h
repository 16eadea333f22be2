#pragma once
// Reading the program's own small files (settings, state, recorded versions) so that whatever stands in
// their place cannot stop a start: a folder, a FIFO, a device or a link to one is refused without
// blocking, and a file past the bound is refused without being read.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

inline constexpr std::size_t kSmallFileLimit = 64 * 1024;

enum class SmallFileProblem {
    none,
    missing,      // no such file (or no such folder)
    unreadable,   // it exists but cannot be opened or read
    not_regular,  // a folder, FIFO, socket or device (a link to one included), or a link where none is taken
    too_large,    // more than the bound
};

struct SmallFile {
    std::optional<std::string> text;  // the whole file, when it could be read
    SmallFileProblem problem = SmallFileProblem::none;
};

// Follows links to the file (a link to a regular file is read).
SmallFile read_small_file(const std::filesystem::path& path, std::size_t limit = kSmallFileLimit);
// `name` inside the folder open at `dir_fd`, never through a link.
SmallFile read_small_file_at(int dir_fd, const char* name, std::size_t limit = kSmallFileLimit);

// For the log line that says a file was put aside: "não é um arquivo comum", "passa de 64 KiB"; empty for
// the problems that are not logged (a missing or unreadable file simply means the defaults).
std::string_view small_file_refusal(SmallFileProblem problem);

}  // namespace mv
