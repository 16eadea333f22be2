#include "whip/whip_response.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf8.h"

namespace mv::whip {
namespace {

constexpr std::size_t kRefusalQuoteChars = 160;

// Decodes the code point at `pos` of valid UTF-8 (the output has been made valid by utf8_lossy).
char32_t code_point_at(std::string_view s, std::size_t pos, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    length = utf8_sequence_length(lead);
    if (pos + length > s.size()) length = 1;
    if (length == 1) return lead;
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    return cp;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
    std::size_t pos = end - 1;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80 && end - pos < 4)
        --pos;
    return pos;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < line.size()) {
        std::size_t len = 1;
        const char32_t c = code_point_at(line, pos, len);
        if (is_unicode_space(c)) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += len;
    }
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    return words;
}

std::optional<std::uint16_t> parse_u16(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string crlf_to_lf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_unicode_space(code_point_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        std::size_t len = 1;
        if (!is_unicode_space(code_point_at(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::uint16_t head_status(std::string_view head) {
    const std::string_view first_line = head.substr(0, head.find('\n'));
    const auto words = split_words(first_line);
    if (words.size() < 2) return 0;
    return parse_u16(words[1]).value_or(0);
}

std::optional<std::string> find_location_header(std::string_view head) {
    std::size_t pos = 0;
    while (pos <= head.size()) {
        const std::size_t end = std::min(head.find('\n', pos), head.size());
        const std::string_view line = head.substr(pos, end - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            equals_ascii_ci(trim_unicode_space(line.substr(0, colon)), "location")) {
            return std::string(trim_unicode_space(line.substr(colon + 1)));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> resolve_location(const std::optional<std::string>& location,
                                            std::string_view whip_url) {
    if (!location) return std::nullopt;
    if (location->empty() || location->front() != '/') return *location;
    // The cut is looked for in the path only: a "/w" inside "//www.host" must never move the resource, and
    // with it the bearer token, to another host.
    std::size_t path = 0;
    if (const std::size_t scheme = whip_url.find("://"); scheme != std::string_view::npos) {
        path = whip_url.find('/', scheme + 3);
        if (path == std::string_view::npos) path = whip_url.size();
    }
    const std::size_t cut = whip_url.find("/w", path);
    const std::string_view base = cut == std::string_view::npos ? whip_url : whip_url.substr(0, cut);
    return std::string(base) + *location;
}

Result<WhipAnswer> parse_whip_response(std::string_view output, std::string_view whip_url) {
    const std::string text = crlf_to_lf(utf8_lossy(output));
    std::string_view rest = text;
    for (;;) {
        const std::size_t blank = rest.find("\n\n");
        if (blank == std::string_view::npos) return fail("resposta WHIP inválida");
        const std::string_view head = rest.substr(0, blank);
        rest = rest.substr(blank + 2);
        const std::uint16_t status = head_status(head);
        if (status == 100) continue;
        if (status == 200 || status == 201) {
            return WhipAnswer{std::string(rest), resolve_location(find_location_header(head), whip_url)};
        }
        return fail("o servidor recusou a transmissão (HTTP " + std::to_string(status) +
                    "): " + truncate_chars(trim_unicode_space(rest), kRefusalQuoteChars));
    }
}

}  // namespace mv::whip
