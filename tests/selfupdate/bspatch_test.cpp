/*
 * Runs bspatch on small handmade records against a ten-byte old file, and checks the output or the
 * exact error text. A record adds its difference bytes to the old bytes at the current position,
 * appends its extra bytes, then moves the position by a signed seek. Further tests cover growth of
 * the output buffer, its size cap and the decoding of the seek's sign.
 */
#include "selfupdate/bspatch.h"

#include <gtest/gtest.h>

#include <limits>

#include "patch_fixtures.h"

namespace mv::selfupdate {
namespace {

using test::raw_record;
using test::record;
// Seeks are sign and magnitude, so kNegative | 3 means -3, and kNegative alone is a zero with a
// sign.
constexpr std::uint64_t kNegative = std::uint64_t{1} << 63;
constexpr std::size_t kNoCap = std::numeric_limits<std::size_t>::max();

// Each digit equals its own offset, so the output shows which positions were read.
const std::string kOld = "0123456789";
// Zero differences copy old bytes unchanged.
const std::string kZeros5(5, '\0');

struct PatchCase {
    const char* name;
    std::string patch;
    std::string expected;  // the output, or the error text
    bool ok;
    friend void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }
};

class Bspatch : public ::testing::TestWithParam<PatchCase> {};

TEST_P(Bspatch, RebuildsOrFailsWithItsText) {
    const PatchCase& c = GetParam();
    ByteBuffer out;
    const Status s = bspatch(kOld, c.patch, out, kNoCap);
    // Stops on a mismatch, since the branches below compare either the output or the error.
    ASSERT_EQ(s.ok(), c.ok) << s.error();
    if (c.ok) {
        EXPECT_EQ(out.view(), c.expected);
    } else {
        EXPECT_EQ(s.error(), c.expected);
    }
}

// With "\xFF" differences, '0', '1', '2' each drop by one and give "/01". For the backward seek,
// five bytes are read, 5 - 3 = 2, and the next two are "23". Position 10, the end, is still valid
// for an empty record; position 11 is tolerated only when no record follows.
INSTANTIATE_TEST_SUITE_P(
    Records, Bspatch,
    ::testing::Values(
        PatchCase{"empty_patch_empty_output", "", "", true},
        PatchCase{"difference_and_extra", record(std::string("\0\1\2", 3), "xy", 0), "024xy", true},
        PatchCase{"addition_wraps_modulo_256", record("\xFF\xFF\xFF", "", 0), "/01", true},
        PatchCase{"seek_only_moves", record("", "", 5) + record(std::string(2, '\0'), "", 0), "56", true},
        PatchCase{"seek_back_sign_magnitude",
                  raw_record(5, 0, kNegative | 3, kZeros5) + record(std::string(2, '\0'), "", 0), "0123423",
                  true},
        PatchCase{"seek_forward", raw_record(5, 0, 3, kZeros5) + record(std::string(2, '\0'), "", 0),
                  "0123489", true},
        PatchCase{"negative_zero_seek",
                  raw_record(2, 0, kNegative, std::string(2, '\0')) + record(std::string(1, '\0'), "", 0),
                  "012", true},
        PatchCase{"seek_below_zero", raw_record(2, 0, kNegative | 3, std::string(2, '\0')), "invalid data",
                  false},
        PatchCase{"seek_past_end_as_last_record", record("", "z", 11), "z", true},
        PatchCase{"seek_past_end_then_record", record("", "z", 11) + record("", "", 0),
                  "unexpected end of file", false},
        PatchCase{"seek_overflows", raw_record(1, 0, 0x7FFF'FFFF'FFFF'FFFFu, std::string(1, '\0')),
                  "invalid data", false},
        PatchCase{"control_cut_after_10_bytes", test::u64_le(0) + "ab", "unexpected end of file", false},
        PatchCase{"lengths_overflow", raw_record(0xFFFF'FFFF'FFFF'FFFFu, 1, 0, ""), "invalid data", false},
        PatchCase{"add_past_old_end", record(std::string(11, '\0'), "", 0), "unexpected end of file", false},
        PatchCase{"zero_add_at_the_end_then_one_past",
                  record("", "", 10) + record("", "", 0) + record("", "", 1) + record("", "", 0),
                  "unexpected end of file", false},
        PatchCase{"declared_bytes_missing", raw_record(1 << 20, 0, 0, "abc"), "unexpected end of file",
                  false},
        // Declared lengths never reserve memory: only present bytes are appended.
        PatchCase{"huge_declared_length", raw_record(0, std::uint64_t{1} << 62, 0, "abc"),
                  "unexpected end of file", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BspatchOutput, KeepsTheBytesOfEarlierRecordsAndGrowsPastTheReservedCapacity) {
    const std::string old(1000, '\x01');
    ByteBuffer out;
    ASSERT_TRUE(out.reserve(old.size() + old.size() / 4));
    const std::string extra(3000, 'e');
    // The output needs 4000 bytes against 1250 reserved: 1000 sums of 1 + 1, then the extra bytes.
    // The seek of -1000 ends at offset 0, which is still valid.
    ASSERT_TRUE(bspatch(old, record(std::string(1000, '\x01'), extra, -1000), out, kNoCap).ok());
    EXPECT_EQ(out.view(), std::string(1000, '\x02') + extra);
}

TEST(BspatchOutput, RefusesToGrowPastTheCap) {
    ByteBuffer out;
    // The cap is inclusive: 100 bytes fail under a cap of 99 and fit under 100.
    const Status s = bspatch(kOld, record("", std::string(100, 'x'), 0), out, 99);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "out of memory");
    ByteBuffer exact;
    EXPECT_TRUE(bspatch(kOld, record("", std::string(100, 'x'), 0), exact, 100).ok());
}

TEST(SignMagnitude, ReadsBitSixtyThreeAsTheSign) {
    EXPECT_EQ(sign_magnitude(0x8000'0000'0000'0005u), -5);
    EXPECT_EQ(sign_magnitude(0x8000'0000'0000'0000u), 0);
    EXPECT_EQ(sign_magnitude(5), 5);
    // All bits set gives minus the largest 64-bit value, so the smallest two's complement number
    // never results and negating is free of overflow.
    EXPECT_EQ(sign_magnitude(0xFFFF'FFFF'FFFF'FFFFu), -0x7FFF'FFFF'FFFF'FFFF);
}

}  // namespace
}  // namespace mv::selfupdate
