/*
 * Turns a name typed by a user into a file name, filtering it one code point at a time.
 */
#include "stream/clip_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/text.h"

namespace mv::stream {
namespace {

bool keeps(UChar32 c) {
    if (c == ' ' || c == '-' || c == '_') return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string clean_clip_name(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t i = 0;
    while (i < length && count < 60) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for malformed UTF-8 but still advances, so bad bytes are
        // dropped and the loop goes on.
        if (c < 0 || !keeps(c)) continue;
        kept.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        // Counts kept characters, not bytes: sixty "é" fill the limit with 120 bytes.
        ++count;
    }
    std::string out(trim_unicode_white_space(kept));
    return out.empty() ? "Clipe" : out;
}

}  // namespace mv::stream
