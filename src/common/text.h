#pragma once
// The program's one reading of UTF-8 text and Unicode white space. Decoding is strict: an overlong form,
// a surrogate or a value past U+10FFFF is not a character, so a space spelled in two bytes is no space.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mv {

// The code point that starts at `at` in UTF-8 `text`, moving `at` past it; a negative value for an
// invalid sequence (then `at` moves past its maximal invalid part).
std::int32_t next_code_point(std::string_view text, std::size_t& at);

// Whether `bytes` is valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Unicode's White_Space property.
bool is_unicode_white_space(std::int32_t code_point);

// `text` without White_Space characters at either end. Bytes that are not UTF-8 are not white space and
// stay.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace mv
