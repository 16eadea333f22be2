#pragma once
// UTF-8 helpers that count characters (Unicode scalar values), not bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace mv {

// Byte length of the UTF-8 sequence that starts with `lead`; a stray byte counts as one.
std::size_t utf8_sequence_length(unsigned char lead);

// The first `n` characters of `text`.
std::string truncate_chars(std::string_view text, std::size_t n);

// `bytes` decoded as UTF-8 with U+FFFD in place of each maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

}  // namespace mv
