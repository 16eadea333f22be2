#pragma once
// The transferred patch is one Brotli stream and nothing else.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "selfupdate/byte_buffer.h"

namespace mv::selfupdate {

// Decompresses the whole body. A corrupt or truncated stream, or bytes after its end, answer
// "Invalid Data"; content longer than `max_size` answers "out of memory" before more is held.
// `expected_size` is the room taken at once (the content is usually about the new executable's size).
Result<ByteBuffer> decompress_patch(std::string_view body, std::size_t max_size,
                                    std::size_t expected_size = 0);

}  // namespace mv::selfupdate
