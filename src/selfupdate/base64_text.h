#pragma once
// Strict standard base64 and strict UTF-8, with the error texts the updater answers.
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::selfupdate {

// Standard alphabet, "=" padding required, unused low bits of the last symbol zero. Errors:
// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {symbols}", "Invalid padding",
// "Invalid last symbol {byte}, offset {offset}.".
Result<std::string> decode_base64(std::string_view text);

// Fails on the first bytes that are not UTF-8: "invalid utf-8 sequence of {n} bytes from index {i}" or,
// when the bytes end inside a sequence, "incomplete utf-8 byte sequence from index {i}".
Status check_utf8(std::string_view bytes);

// Trimmed, decoded, and read as UTF-8 text.
Result<std::string> decode_base64_text(std::string_view text);

}  // namespace mv::selfupdate
