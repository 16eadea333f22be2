/*
 * Formats doubles as JSON-ready text through std::to_chars.
 */
#include "stream/json_number_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mv::stream {

std::string shortest_double_text(double value) {
    if (!std::isfinite(value)) return "null";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    std::string text(buf.data(), r.ptr);
    // Text with a point or an exponent stays as it is: "5" becomes "5.0", "1e+300" is left alone.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace mv::stream
