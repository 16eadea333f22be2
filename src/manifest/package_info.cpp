/*
 * Converts version texts to their parts and back. Parsing peels the optional suffixes off the end,
 * build before pre-release, and then splits the remainder into three numbers; any bad part rejects
 * the whole text.
 */
#include "manifest/package_info.h"

#include <charconv>

namespace mv::manifest {

namespace {

bool parse_number(std::string_view s, std::uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    // The characters are known to be digits here, so what can still fail is a value above
    // 18446744073709551615, which does not fit 64 bits.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

bool valid_identifiers(std::string_view s) {
    if (s.empty()) return false;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last identifier is closed like the others.
    // That rejects "a." as well as "a..b".
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            if (i == start) return false;
            start = i + 1;
            continue;
        }
        const char c = s[i];
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    // The build part must go first because it may contain a dash: in "1.0.0+a-b" a dash search
    // over the whole text would take "b" for a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    const auto d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, d1), v.major) ||
        !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(text.substr(d2 + 1), v.patch)) {
        return std::nullopt;
    }
    return v;
}

std::string to_string(const SemanticVersion& v) {
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (!v.pre.empty()) s += "-" + v.pre;
    if (!v.build.empty()) s += "+" + v.build;
    return s;
}

}  // namespace mv::manifest
