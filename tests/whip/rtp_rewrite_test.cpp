/*
 * Checks rewrite_rtp byte by byte on small packets it edits in place. The local rewrite() gives it
 * spare room behind the packet and trims the vector to the length returned, where 0 means the
 * packet was refused.
 */
#include "whip/rtp_rewrite.h"

#include <gtest/gtest.h>

#include <vector>

namespace mv::whip {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A version-2 packet of the engine: marker set, payload type 102, sequence 0x1234, SSRC 0xAABBCCDD.
Bytes engine_packet(std::size_t payload = 4) {
    // 0x80 is version 2 with no padding, extension or CSRCs, so the header is 12 bytes. The
    // payload counts up from 0xF0, which makes a shifted or overwritten byte visible.
    Bytes p{0x80, 0x80 | 102, 0x12, 0x34, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD};
    for (std::size_t i = 0; i < payload; ++i)
        p.push_back(static_cast<std::uint8_t>(0xF0 + i));
    return p;
}

std::size_t rewrite(Bytes& packet, const RtpRewrite& rw, std::size_t room = 64) {
    const std::size_t length = packet.size();
    packet.resize(length + room);
    const std::size_t out = rewrite_rtp(packet, length, rw);
    // On refusal the vector returns to its old length, without the spare room.
    packet.resize(out == 0 ? length : out);
    return out;
}

TEST(RtpRewrite, SetsSsrcAndPayloadTypeKeepingMarkerAndPayload) {
    Bytes p = engine_packet();
    // The fields are SSRC, payload type, then id and value for MID and for RID; id 0 leaves that
    // element out. The length stays 12 + 4 = 16.
    ASSERT_EQ(rewrite(p, {0x01020304, 96, 0, {}, 0, {}}), 16u);
    const Bytes expected{0x80, 0x80 | 96, 0x12, 0x34, 0, 0, 0, 1, 1, 2, 3, 4, 0xF0, 0xF1, 0xF2, 0xF3};
    EXPECT_EQ(p, expected);
}

TEST(RtpRewrite, RefusesBytesThatAreNotRtp) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes csrc_past_end = engine_packet(0);
    csrc_past_end[0] = 0x82;  // two CSRCs, none present
    Bytes extension_past_end = engine_packet(4);
    extension_past_end[0] = 0x90;  // extension header of 4 bytes, then a length of 0xF0F1 words
    Bytes bad_padding = engine_packet(2);
    bad_padding[0] = 0xA0;
    // 0xA0 sets the padding bit, so the last byte is the padding length: 40 in a packet of 14
    // bytes.
    bad_padding.back() = 40;
    Bytes version1 = engine_packet();
    version1[0] = 0x40;
    const Case cases[] = {
        {"empty", {}},
        {"shorter than a header", Bytes(11, 0x80)},
        {"version 1", version1},
        {"CSRCs past the end", csrc_past_end},
        {"extension past the end", extension_past_end},
        {"padding longer than the packet", bad_padding},
    };
    for (const Case& c : cases) {
        Bytes p = c.bytes;
        EXPECT_EQ(rewrite(p, {1, 96, 0, {}, 0, {}}), 0u) << c.name;
    }
}

TEST(RtpRewrite, SimulcastLayersGetMidAndRidExtensions) {
    Bytes p = engine_packet();
    const std::size_t out = rewrite(p, {7, 102, 1, "0", 2, "h"});
    // 12 header + 4 extension header + 4 elements (1+1, 1+1) = 20, payload 4.
    ASSERT_EQ(out, 24u);
    EXPECT_EQ(p[0], 0x90);
    const Bytes extension(p.begin() + 12, p.begin() + 20);
    // 0xBEDE marks one-byte elements, followed by a length of one 32-bit word. In 0x10 the high
    // half is id 1 and the low half is the value's length minus one.
    const Bytes expected{0xBE, 0xDE, 0, 1, 0x10, '0', 0x20, 'h'};
    EXPECT_EQ(extension, expected);
    EXPECT_EQ(Bytes(p.begin() + 20, p.end()), (Bytes{0xF0, 0xF1, 0xF2, 0xF3}));
}

TEST(RtpRewrite, ElementsAreAppendedToAnExistingOneByteExtension) {
    Bytes p{0x90, 102,  0,    1, 0, 0,    0,    1, 0, 0, 0,
            9,    0xBE, 0xDE, 0, 1, 0x30, 0x00, 0, 0,  // element id 3 with the value byte 0, then padding
            0xAB};
    const std::size_t out = rewrite(p, {5, 102, 0, {}, 2, "f"});
    // The new element takes the place of the two padding bytes, so the extension remains one word
    // and the packet 12 + 8 + 1 = 21 bytes.
    ASSERT_EQ(out, 21u);
    const Bytes extension(p.begin() + 12, p.begin() + 20);
    const Bytes expected{0xBE, 0xDE, 0, 1, 0x30, 0x00, 0x20, 'f'};
    EXPECT_EQ(extension, expected);
    EXPECT_EQ(p.back(), 0xAB);
}

TEST(RtpRewrite, NoRoomForTheExtensionIsNotSent) {
    Bytes p = engine_packet();
    // The extension needs 8 more bytes (4 of header, 4 of elements) and only 3 are there.
    EXPECT_EQ(rewrite(p, {7, 102, 1, "0", 2, "h"}, 3), 0u);
}

}  // namespace
}  // namespace mv::whip
