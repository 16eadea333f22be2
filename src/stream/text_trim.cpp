/*
 * Trims Unicode white space from both ends of a UTF-8 view without copying, so the result points
 * into the caller's bytes. Each end stops at the first character that is not white space or does
 * not decode.
 */
#include "stream/text_trim.h"

#include <cstdint>

namespace mv::stream {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the character starting at `i`; answers its length, or 0 when the bytes there are not UTF-8.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& c) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length; a stray continuation byte matches none of the
    // patterns and gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    return len;
}

// Start of the character that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    // Steps back over at most three continuation bytes, the most a UTF-8 character has.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4)
        --i;
    return i;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t c = 0;
        const std::size_t len = decode_at(s, begin, c);
        if (len == 0 || !is_white_space(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t start = previous_start(s, end);
        char32_t c = 0;
        const std::size_t len = decode_at(s, start, c);
        // The length must reach end exactly. In the bytes C2 A0 A0 the step back from 3 lands on
        // 0, where the decoded length is 2, so the last byte is not trimmed.
        if (len == 0 || start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace mv::stream
