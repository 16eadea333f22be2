/*
 * Decodes UTF-8 with ICU and builds validation and trimming on that. ICU's macros use signed
 * 32-bit offsets and give a negative code point for an invalid sequence. The helpers convert
 * between those and string_view, and the public functions take a negative value as invalid text or
 * as no white space.
 */
#include "common/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace mv {

namespace {

// ICU's UTF-8 macros cast in the C way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
std::int32_t decode_next(const std::uint8_t* s, std::int32_t& i, std::int32_t length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    return c;
}
std::int32_t decode_previous(const std::uint8_t* s, std::int32_t start, std::int32_t& i) {
    UChar32 c;
    U8_PREV(s, start, i, c);
    return c;
}
#pragma GCC diagnostic pop

const std::uint8_t* bytes_of(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::int32_t length_of(std::string_view text) {
    // Capped before the cast, so a huge size cannot become a negative length.
    return static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// `at` must be below the text's size, since U8_NEXT reads the first byte without a bounds check.
// For the bytes C3 A9 at 0 it returns U+00E9 and sets `at` to 2.
std::int32_t next_code_point(std::string_view text, std::size_t& at) {
    auto i = static_cast<std::int32_t>(at);
    const std::int32_t c = decode_next(bytes_of(text), i, length_of(text));
    at = static_cast<std::size_t>(i);
    return c;
}

bool is_valid_utf8(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (next_code_point(bytes, i) < 0) return false;
    }
    return true;
}

bool is_unicode_white_space(std::int32_t code_point) {
    return code_point >= 0 && u_isUWhiteSpace(code_point);
}

std::string_view trim_unicode_white_space(std::string_view text) {
    const auto* s = bytes_of(text);
    const std::int32_t length = length_of(text);
    std::int32_t begin = 0;
    while (begin < length) {
        // Decoding moves a copy, so begin passes a character only once it is known to be white
        // space.
        std::int32_t next = begin;
        if (!is_unicode_white_space(decode_next(s, next, length))) break;
        begin = next;
    }
    std::int32_t end = length;
    // Does not run when the text was all white space: begin has reached length, and the result is
    // empty.
    while (end > begin) {
        std::int32_t prev = end;
        if (!is_unicode_white_space(decode_previous(s, begin, prev))) break;
        end = prev;
    }
    // A view into the caller's bytes, valid only as long as they are.
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace mv
