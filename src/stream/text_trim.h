#pragma once
#include <string_view>

namespace mv::stream {

// `text` without Unicode White_Space at either end (the text is UTF-8).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace mv::stream
