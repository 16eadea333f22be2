/*
 * Handles UTF-8 at the byte level: sequence length from a lead byte, cutting after a number of
 * characters, and replacing invalid parts. The first two go by the lead byte alone and do not
 * validate; utf8_lossy checks each sequence through valid_sequence.
 */
#include "common/utf8.h"

namespace mv {

std::size_t utf8_sequence_length(unsigned char lead) {
    // A stray continuation byte (80 to BF) counts as one, so a caller stepping by this length
    // still advances.
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
        pos += utf8_sequence_length(static_cast<unsigned char>(text[pos]));
    }
    // Text that ends inside a sequence can carry pos past the end: a lone E2 moves it to 3 in a
    // text of size 1.
    if (pos > text.size()) pos = text.size();
    return std::string(text.substr(0, pos));
}

namespace {

// Length of the valid sequence at `s[i]`, or 0 with `bad` set to the length of the maximal invalid
// subpart (the bytes that a conforming decoder replaces by one U+FFFD).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, and F5 upwards lies past U+10FFFF, so they fall
    // to the last branch as one bad byte.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // Only the first continuation byte has a narrower range: the raised lower bounds exclude
        // overlong forms, the lowered upper ones surrogates (after ED) and values past U+10FFFF
        // (after F4).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char t = b(i + k);
        const unsigned char l = (k == 1) ? lo : 0x80;
        const unsigned char h = (k == 1) ? hi : 0xBF;
        if (t < l || t > h) {
            // The offending byte is not counted, since it may start a character: E2 82 41 gives
            // bad = 2, so one U+FFFD and then "A".
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = valid_sequence(bytes, i, bad);
        if (len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

}  // namespace mv
