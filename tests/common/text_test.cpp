#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

#include "selfupdate/base64_text.h"
#include "stream/engine_install.h"

namespace mv {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceAndNothingElse) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {" \t\r\n abc \n", "abc"},
        {"\xC2\xA0\xE2\x80\x83 n7.1 \xE3\x80\x80\xC2\x85", "n7.1"},  // no-break, em, ideographic, next line
        {"\u2003", ""},
        {" \u200b ", "\u200b"},                // a zero-width space is not white space
        {"\xE1\xA0\x8E x", "\xE1\xA0\x8E x"},  // nor is the Mongolian vowel separator any more
        {"\xff abc \xff", "\xff abc \xff"},    // not text: nothing to trim
        // A space spelled overlong (two and three bytes) is no character at all, so it stays.
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {"\xE0\x80\xA0x", "\xE0\x80\xA0x"},
        {"x \xED\xA0\x80", "x \xED\xA0\x80"},  // an encoded surrogate is no character either
        {"x \xE2\x80", "x \xE2\x80"},          // a cut sequence at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

TEST(Text, StrictDecoding) {
    EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
    for (const std::string bad : {"\xC0\xA0", "\xE0\x80\xA0", "\xF0\x80\x80\xA0", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", "\xE2\x82", "\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    std::size_t at = 0;
    // Each maximal invalid part is stepped over on its own (a lead that is never valid, then a stray
    // continuation), and the rest is read.
    EXPECT_LT(next_code_point("\xC0\xA0z", at), 0);
    EXPECT_EQ(at, 1u);
    EXPECT_LT(next_code_point("\xC0\xA0z", at), 0);
    EXPECT_EQ(next_code_point("\xC0\xA0z", at), 'z');
}

TEST(Text, EveryReaderAgreesOnAnOverlongSpace) {
    // The engine's digest and the update signature's text trim the same way: an overlong space is
    // kept, and so makes the text wrong rather than being read as white space.
    const std::string digest(64, 'a');
    EXPECT_TRUE(stream::digest_matches(" \xC2\xA0" + digest + "\n", digest));
    EXPECT_FALSE(stream::digest_matches("\xC0\xA0" + digest, digest));
    EXPECT_TRUE(selfupdate::decode_base64_text(" \xE2\x80\x83YWJj\n").ok());
    EXPECT_FALSE(selfupdate::decode_base64_text("\xC0\xA0YWJj").ok());
}

}  // namespace
}  // namespace mv
