/*
 * Checks the Brotli decoder for patches, which returns the whole output of one complete stream or
 * an error. Its second argument caps the output size, and the optional third is an expected size
 * that may be wrong without changing the result. Malformed input and output over the cap give
 * different error texts.
 */
#include "selfupdate/patch_decompress.h"

#include <gtest/gtest.h>

#include "patch_fixtures.h"

namespace mv::selfupdate {
namespace {

constexpr std::size_t kMiB = 1 << 20;

TEST(DecompressPatch, AnswersTheWholeStream) {
    std::string plain;
    // The largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i)
        plain += std::to_string(i * 7919);
    // No hint, the exact size and four times too much must all give the same bytes.
    for (const std::size_t expected : {std::size_t{0}, plain.size(), 4 * plain.size()}) {
        const Result<ByteBuffer> r = decompress_patch(test::brotli(plain), 64 * kMiB, expected);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->view() == plain) << "expected size " << expected;
    }
    // A stream that holds nothing is valid, unlike the empty body refused below.
    EXPECT_EQ(decompress_patch(test::brotli(""), kMiB)->view(), "");
}

TEST(DecompressPatch, RefusesWhatIsNotExactlyOneStream) {
    const std::string good = test::brotli(std::string(100000, 'a') + "tail");
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"extra byte after the stream", good + "x"},
        {"second stream after the first", good + good},
        {"truncated stream", good.substr(0, good.size() - 1)},
        {"empty body", ""},
        {"not brotli", "plain text, not a compressed stream at all"},
    };
    for (const auto& c : cases) {
        const Result<ByteBuffer> r = decompress_patch(c.body, 64 * kMiB);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), "Invalid Data") << c.what;
    }
}

TEST(DecompressPatch, StopsADecompressionBombAtTheCap) {
    // 64 MiB of zeros packs into a few hundred bytes.
    const std::string bomb = test::brotli(std::string(64 * kMiB, '\0'), 1);
    // Makes sure the input itself is small, so the refusal can only come from the output's size.
    ASSERT_LT(bomb.size(), 64 * 1024u);
    const Result<ByteBuffer> r = decompress_patch(bomb, 8 * kMiB);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "out of memory");

    const std::string exact = test::brotli(std::string(kMiB, 'q'));
    // The cap is inclusive: 1048576 bytes pass at a cap of 1048576 and fail at 1048575.
    EXPECT_TRUE(decompress_patch(exact, kMiB).ok());
    EXPECT_FALSE(decompress_patch(exact, kMiB - 1).ok());
}

}  // namespace
}  // namespace mv::selfupdate
