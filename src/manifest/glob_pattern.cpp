/*
 * Parses a pattern into two parallel strings, literals and star flags, which matching then walks
 * with one remembered star.
 */
#include "manifest/glob_pattern.h"

namespace mv::manifest {

Result<GlobPattern> GlobPattern::parse(std::string_view text) {
    GlobPattern p{std::string(text)};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (i + 1 == text.size()) return fail("padrão termina em \\: " + std::string(text));
            p.literals_ += text[++i];
            // The zero flag is what keeps an escaped star literal; matching tests the flag before
            // the character.
            p.stars_ += '\0';
        } else if (text[i] == '*') {
            p.literals_ += '\0';
            p.stars_ += '\1';
        } else {
            p.literals_ += text[i];
            p.stars_ += '\0';
        }
    }
    return p;
}

// Iterative matching with one back-up point: linear in practice, never exponential.
bool GlobPattern::matches(std::string_view s) const {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string::npos, mark = 0;
    while (t < s.size()) {
        if (p < literals_.size() && stars_[p] == '\1') {
            star = p++;
            mark = t;
        } else if (p < literals_.size() && literals_[p] == s[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Let the last star take one more character and retry after it. For "a*c" on "abcc",
            // the star first takes nothing, then "b", then "bc", and the final "c" matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < literals_.size() && stars_[p] == '\1')
        ++p;
    return p == literals_.size();
}

}  // namespace mv::manifest
