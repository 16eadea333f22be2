/*
 * Checks that a ByteBuffer keeps its contents while it grows, is moved or is refused more memory.
 */
#include "selfupdate/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace mv::selfupdate {
namespace {

TEST(ByteBuffer, KeepsItsBytesAcrossGrowthAndMoves) {
    ByteBuffer buffer;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string piece = std::to_string(i) + ";";
        ASSERT_TRUE(buffer.append(piece));
        expected += piece;
    }
    ASSERT_TRUE(buffer.reserve(buffer.capacity() + (std::size_t{3} << 20)));  // moves the mapping
    EXPECT_EQ(buffer.view(), expected);

    ByteBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.view(), expected);
    // A moved-from buffer reads as empty and can be assigned to again, as the next line does.
    EXPECT_EQ(buffer.size(), 0u);
    buffer = std::move(moved);
    EXPECT_EQ(buffer.view(), expected);
}

TEST(ByteBuffer, RefusesWhatCannotBeHad) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.append("kept"));
    // A refused reservation returns false and leaves the earlier bytes in place.
    EXPECT_FALSE(buffer.reserve(std::size_t{1} << 60));
    EXPECT_EQ(buffer.view(), "kept");
}

}  // namespace
}  // namespace mv::selfupdate
