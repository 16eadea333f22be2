#pragma once
// Unicode text helpers shared by the shell's commands and the capture.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv::media {

// The code point that starts at `at` in UTF-8 `text`, moving `at` past it; a negative value for an
// invalid sequence (then `at` moves past its maximal invalid part).
std::int32_t next_code_point(std::string_view text, std::size_t& at);

// `text` without the characters of Unicode's White_Space property at either end. Invalid UTF-8 is kept.
std::string_view trim_white_space(std::string_view text);

// Whether `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace mv::media
