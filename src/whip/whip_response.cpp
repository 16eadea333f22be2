#include "whip/whip_response.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"

namespace mv::whip {
namespace {

constexpr std::size_t kRefusalQuoteChars = 160;

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < line.size()) {
        const std::size_t here = pos;
        const bool space = is_unicode_white_space(next_code_point(line, pos));
        if (space) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, here - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = here;
        }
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
            equals_ascii_ci(trim_unicode_white_space(line.substr(0, colon)), "location")) {
            return std::string(trim_unicode_white_space(line.substr(colon + 1)));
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
                    "): " + truncate_chars(trim_unicode_white_space(rest), kRefusalQuoteChars));
    }
}

}  // namespace mv::whip
