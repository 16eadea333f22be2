#pragma once
#include <filesystem>
#include <string>

#include "common/result.h"

namespace mv::stream {

// SHA-256 of a whole file, read 8 KiB at a time, as 64 lower-case hex digits; fails with the system's
// error text when the file cannot be opened or read.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace mv::stream
