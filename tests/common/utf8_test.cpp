#include "common/utf8.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

TEST(TruncateChars, CountsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string want;
    } cases[] = {
        {"abcdef", 3, "abc"}, {"ação", 2, "aç"}, {"ação", 10, "ação"},
        {"😀😀😀", 2, "😀😀"},     {"", 5, ""},       {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncate_chars(c.text, c.n), c.want) << c.text;
}

TEST(TruncateChars, NeverCutsInsideATruncatedTrailingSequence) {
    // A lone lead byte at the end claims more bytes than remain.
    EXPECT_EQ(truncate_chars("ab\xE2\x82", 3), "ab\xE2\x82");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\x80x", fffd + "x"},                            // stray continuation byte
        {"\xE2\x82x", fffd + "x"},                        // cut three-byte sequence: one replacement
        {"\xF0\x9F\x98", fffd},                           // cut four-byte sequence at the end
        {"\xC0\xAF", fffd + fffd},                        // overlong form: two replacements
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.in), c.want);
}

}  // namespace
}  // namespace mv
