/*
 * Fits one RTP packet to its track's binding, working in place in the caller's buffer. rewrite_rtp
 * checks the packet's framing first, then replaces payload type and SSRC, and last rebuilds the
 * one-byte extension block if a MID or RID is usable. The checks on old elements and on room come
 * after the first replacements, so a buffer answered with 0 may already differ from what came in.
 */
#include "whip/rtp_rewrite.h"

#include <cstring>

namespace mv::whip {
namespace {

constexpr std::size_t kFixedHeader = 12;
constexpr std::uint16_t kOneByteProfile = 0xBEDE;

std::uint16_t read16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void write16(std::uint8_t* p, std::size_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// Appends one one-byte element (id, value) at `out`; answers bytes written.
std::size_t put_element(std::uint8_t* out, std::uint8_t id, const std::string& value) {
    // The low nibble stores the length minus one: id 3 with a one-byte value gives 0x30, with 16
    // bytes 0x3F.
    out[0] = static_cast<std::uint8_t>((id << 4) | ((value.size() - 1) & 0x0F));
    std::memcpy(out + 1, value.data(), value.size());
    return 1 + value.size();
}

// Id 0 marks padding and 15 is reserved; the length nibble cannot express an empty value or more
// than 16 bytes.
bool element_usable(std::uint8_t id, const std::string& value) {
    return id >= 1 && id <= 14 && !value.empty() && value.size() <= 16;
}

}  // namespace

std::size_t rewrite_rtp(std::span<std::uint8_t> buffer, std::size_t length, const RtpRewrite& rw) {
    if (length < kFixedHeader || length > buffer.size()) return 0;
    std::uint8_t* p = buffer.data();
    if ((p[0] >> 6) != 2) return 0;
    const bool has_padding = (p[0] & 0x20) != 0;
    const bool has_extension = (p[0] & 0x10) != 0;
    const std::size_t csrc_end = kFixedHeader + 4 * static_cast<std::size_t>(p[0] & 0x0F);
    if (csrc_end > length) return 0;
    std::size_t header_end = csrc_end;
    if (has_extension) {
        if (csrc_end + 4 > length) return 0;
        header_end = csrc_end + 4 + 4 * static_cast<std::size_t>(read16(p + csrc_end + 2));
        if (header_end > length) return 0;
    }
    // The last byte counts the padding including itself, so a zero count contradicts the flag.
    if (has_padding && (p[length - 1] == 0 || header_end + p[length - 1] > length)) return 0;

    p[1] = static_cast<std::uint8_t>((p[1] & 0x80) | (rw.payload_type & 0x7F));
    p[8] = static_cast<std::uint8_t>(rw.ssrc >> 24);
    p[9] = static_cast<std::uint8_t>(rw.ssrc >> 16);
    p[10] = static_cast<std::uint8_t>(rw.ssrc >> 8);
    p[11] = static_cast<std::uint8_t>(rw.ssrc);

    const bool add_mid = element_usable(rw.mid_id, rw.mid);
    const bool add_rid = element_usable(rw.rid_id, rw.rid);
    if (!add_mid && !add_rid) return length;
    // A packet that already carries a two-byte-form extension keeps it as it is.
    if (has_extension && read16(p + csrc_end) != kOneByteProfile) return length;

    std::uint8_t elements[2 * (1 + 16)];
    std::size_t used = 0;
    if (add_mid) used += put_element(elements + used, rw.mid_id, rw.mid);
    if (add_rid) used += put_element(elements + used, rw.rid_id, rw.rid);

    // New extension body: the old elements (without trailing padding bytes) followed by ours, padded to
    // whole 32-bit words.
    std::size_t old_body_start = csrc_end + 4, old_body_len = 0;
    if (has_extension) {
        // The end of the last element; padding bytes (0) between and after elements carry nothing.
        std::size_t i = old_body_start;
        while (i < header_end) {
            if (p[i] == 0) {
                ++i;
                continue;
            }
            // Id 15 ends parsing; it and whatever follows are left out of the new block.
            if ((p[i] >> 4) == 15) break;
            const std::size_t element_end = i + 2 + (p[i] & 0x0F);
            if (element_end > header_end) return 0;
            i = element_end;
            // Advances only past whole elements, so zeros between elements stay counted and
            // trailing ones drop out.
            old_body_len = i - old_body_start;
        }
    }
    const std::size_t body = old_body_len + used;
    // With no CSRCs, no old block and two one-byte values, body and padded are 4 and the header
    // ends at 20 instead of 12.
    const std::size_t padded = (body + 3) / 4 * 4;
    const std::size_t new_header_end = csrc_end + 4 + padded;
    const std::size_t payload_len = length - header_end;
    const std::size_t new_length = new_header_end + payload_len;
    if (new_length > buffer.size() || padded / 4 > 0xFFFF) return 0;

    // The payload moves first because the new elements may land on its old place; memmove copes
    // with the overlap.
    std::memmove(p + new_header_end, p + header_end, payload_len);
    std::memcpy(p + csrc_end + 4 + old_body_len, elements, used);
    std::memset(p + csrc_end + 4 + body, 0, padded - body);
    write16(p + csrc_end, kOneByteProfile);
    write16(p + csrc_end + 2, padded / 4);
    p[0] = static_cast<std::uint8_t>(p[0] | 0x10);
    return new_length;
}

}  // namespace mv::whip
