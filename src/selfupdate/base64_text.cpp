/*
 * Turns base64 text into bytes and checks that bytes are well-formed UTF-8, stopping at the first
 * error and naming its offset or length. The decoder validates the whole input (symbols, count,
 * padding) before it writes any output, so its decoding loop has no error path. The text variant
 * chains the steps: trim, decode, then check the decoded bytes. No state is kept between calls.
 */
#include "selfupdate/base64_text.h"

#include "common/text.h"

#include <cstdint>
#include <optional>

namespace mv::selfupdate {

namespace {

// The -1 also covers "=", so padding is accepted only as a trailing run: in "QQ=A" the "=" is
// reported as symbol 61, offset 2.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

unsigned char byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// The code point of the well-formed sequence starting at `s[i]` and its length, or nothing.
struct CodePoint {
    std::uint32_t value;
    std::size_t length;
};

// Only the second byte has a narrowed range: after E0 and F0 the raised `lo` shuts out overlong
// forms, after ED the lowered `hi` shuts out surrogates, and after F4 it stops at U+10FFFF. Each
// continuation byte then adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, length 2.
std::optional<CodePoint> decode_at(std::string_view s, std::size_t i) {
    const unsigned char c = byte_at(s, i);
    if (c < 0x80) return CodePoint{c, 1};
    std::size_t need;
    std::uint32_t value;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        value = c & 0x0Fu;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        value = c & 0x07u;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return std::nullopt;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return std::nullopt;
        const unsigned char t = byte_at(s, i + k);
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return std::nullopt;
        value = (value << 6) | (t & 0x3Fu);
    }
    return CodePoint{value, need + 1};
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    std::size_t data_end = text.size();
    while (data_end > 0 && text[data_end - 1] == '=')
        --data_end;
    for (std::size_t i = 0; i < data_end; ++i) {
        if (symbol_value(byte_at(text, i)) < 0) {
            return fail("Invalid symbol " + std::to_string(byte_at(text, i)) + ", offset " +
                        std::to_string(i) + ".");
        }
    }
    const std::size_t symbols = data_end;
    const std::size_t padding = text.size() - data_end;
    // One symbol left over holds six bits, too few for a byte. Two left over need two "=", three
    // need one, and the outer % 4 turns the 4 of a complete group into 0.
    if (symbols % 4 == 1) return fail("Invalid input length: " + std::to_string(symbols));
    if (padding != (4 - symbols % 4) % 4) return fail("Invalid padding");

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        // Old bits fall off the top of `acc`, which is harmless because only the lowest 12 or
        // fewer are read. For "TQ==", 19 and 16 make 1232 in 12 bits; shifting by 4 gives 77, "M",
        // and the four bits left are zero.
        acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(byte_at(text, i)));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFFu));
        }
    }
    // The bits left over after the last whole byte carry no data and must be zero.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return fail("Invalid last symbol " + std::to_string(byte_at(text, symbols - 1)) + ", offset " +
                    std::to_string(symbols - 1) + ".");
    }
    return out;
}

Status check_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = byte_at(bytes, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (const auto cp = decode_at(bytes, i)) {
            i += cp->length;
            continue;
        }
        // Length of the maximal invalid subpart: the lead byte and the continuation bytes that fit it.
        std::size_t need = 0;
        // These ranges must stay equal to those in decode_at, which has just refused this
        // sequence; the loop below repeats its tests to find where it broke.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // Counts the lead byte plus the continuation bytes that fit. E2 82 41 stops at 41 and
        // reports 2 bytes, while E2 82 at the end of the input is incomplete. A byte that cannot
        // lead, such as FF, leaves `need` at 0 and reports 1.
        std::size_t valid = 1;
        while (valid <= need) {
            if (i + valid >= bytes.size()) {
                return fail("incomplete utf-8 byte sequence from index " + std::to_string(i));
            }
            const unsigned char t = byte_at(bytes, i + valid);
            if (t < (valid == 1 ? lo : 0x80) || t > (valid == 1 ? hi : 0xBF)) break;
            ++valid;
        }
        return fail("invalid utf-8 sequence of " + std::to_string(valid) + " bytes from index " +
                    std::to_string(i));
    }
    return {};
}

Result<std::string> decode_base64_text(std::string_view text) {
    // The decoder refuses white space, so it is trimmed first; offsets in its errors therefore
    // count from the trimmed text.
    Result<std::string> bytes = decode_base64(trim_unicode_white_space(text));
    if (!bytes) return bytes;
    if (Status utf8 = check_utf8(*bytes); !utf8) return fail(utf8.error());
    return bytes;
}

}  // namespace mv::selfupdate
