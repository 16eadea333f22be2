/*
 * Checks decode_base64_text against a table of inputs, each paired with the text or the exact
 * error message it must give. The rows cover the steps an input passes through: trimming white
 * space at the ends, decoding strict Base64 with required padding, and accepting the bytes only if
 * they are UTF-8. Offsets in the Base64 errors count symbols, those in the UTF-8 errors count
 * decoded bytes.
 */
#include "selfupdate/base64_text.h"

#include <gtest/gtest.h>

namespace mv::selfupdate {
namespace {

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;  // the text, or the error text
    bool ok;
    // gtest dumps the raw bytes of a type without a printer; the row's name is readable.
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeBase64Text : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64Text, AnswersTheTextOrTheExactError) {
    const DecodeCase& c = GetParam();
    const Result<std::string> r = decode_base64_text(c.input);
    // The assertion must stop the test on a mismatch, because the next line reads the value or the
    // error by the same flag.
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? *r : r.error());
    EXPECT_EQ(r.ok() ? *r : r.error(), c.expected);
}

// In "aGVsbG9=" the 9 stands for 61, binary 111101, whose last two bits belong to no byte and must
// be zero; 8 (111100) passes. "7aCA" decodes to ED A0 80, a surrogate, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBase64Text,
    ::testing::Values(
        DecodeCase{"plain", "aGVsbG8=", "hello", true}, DecodeCase{"empty", "", "", true},
        DecodeCase{"no_padding_needed", "aGVsbG8h", "hello!", true},
        DecodeCase{"trimmed_ascii_space", " \n\taGVsbG8=\r\n ", "hello", true},
        DecodeCase{"trimmed_unicode_space", "\u3000\u00a0aGVsbG8=\u2028", "hello", true},
        DecodeCase{"multibyte_text", "w6l0w6k=", "\u00e9t\u00e9", true},
        DecodeCase{"inner_space_is_a_symbol", "aGVs bG8=", "Invalid symbol 32, offset 4.", false},
        DecodeCase{"url_alphabet_refused", "a-8=", "Invalid symbol 45, offset 1.", false},
        DecodeCase{"padding_inside", "aG=sbG8=", "Invalid symbol 61, offset 2.", false},
        DecodeCase{"one_symbol_in_last_quad", "aGVsb", "Invalid input length: 5", false},
        DecodeCase{"missing_padding", "aGVsbG8", "Invalid padding", false},
        DecodeCase{"too_much_padding", "aGVsbG8==", "Invalid padding", false},
        DecodeCase{"padding_alone", "====", "Invalid padding", false},
        DecodeCase{"nonzero_unused_bits", "aGVsbG9=", "Invalid last symbol 57, offset 6.", false},
        DecodeCase{"nonzero_unused_bits_two_symbols", "/x==", "Invalid last symbol 120, offset 1.", false},
        DecodeCase{"stray_byte", "/w==", "invalid utf-8 sequence of 1 bytes from index 0", false},
        DecodeCase{"surrogate", "7aCA", "invalid utf-8 sequence of 1 bytes from index 0", false},
        DecodeCase{"broken_sequence", "YWLigng=", "invalid utf-8 sequence of 2 bytes from index 2", false},
        DecodeCase{"ends_inside_sequence", "YeKC", "incomplete utf-8 byte sequence from index 1", false},
        DecodeCase{"ends_inside_four_byte_sequence",
                   "b2vwn5g=", "incomplete utf-8 byte sequence from index 2", false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace mv::selfupdate
