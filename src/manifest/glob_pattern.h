#pragma once
// A pattern matched against a whole text, letter case counting: "*" stands for any run of characters
// ("/" and ":" included), "\" takes the next character literally, every other character stands for itself.
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace mv::manifest {

class GlobPattern {
  public:
    // Fails on a pattern that ends in a lone "\".
    static Result<GlobPattern> parse(std::string_view text);

    bool matches(std::string_view text) const;
    const std::string& text() const { return text_; }
    bool operator==(const GlobPattern& other) const { return text_ == other.text_; }

  private:
    explicit GlobPattern(std::string text) : text_(std::move(text)) {}

    std::string text_;
    std::string literals_;  // the pattern without escapes
    std::string stars_;     // one byte per literals_ position: 1 for a star
};

}  // namespace mv::manifest
