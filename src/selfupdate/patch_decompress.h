#pragma once
// The transferred patch is one Brotli stream and nothing else.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::selfupdate {

// Decompresses the whole body. A corrupt or truncated stream, or bytes after its end, answer
// "Invalid Data"; content longer than `max_size` answers "out of memory" before more is held.
Result<std::string> decompress_patch(std::string_view body, std::size_t max_size);

}  // namespace mv::selfupdate
