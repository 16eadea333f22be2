/*
 * Reads one line at a time and keeps the latest value of each known key in the parser's fields. A
 * "progress" line hands out a snapshot of those fields, which are not reset, so a key that is
 * absent or unreadable in a block keeps its earlier value. Log lines are told apart by their shape
 * and can replace the stored last error. The number readers accept a text only as a whole and
 * answer nullopt otherwise, which on_line takes as "leave the field alone".
 */
#include "stream/progress_parser.h"

#include <charconv>
#include <limits>

#include "common/text.h"

namespace mv::stream {
namespace {

// Removes every repetition of the suffix at the end. The suffix must not be empty, as an empty one
// would match forever.
std::string_view strip_trailing(std::string_view v, std::string_view suffix) {
    while (v.size() >= suffix.size() && v.substr(v.size() - suffix.size()) == suffix) {
        v.remove_suffix(suffix.size());
    }
    return v;
}

}  // namespace

std::optional<double> parse_progress_double(std::string_view text) {
    // from_chars takes no leading '+'; the engine's numbers may carry one.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // A second sign is refused here, since from_chars would accept the '-' left over from
        // "+-5".
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        // Out-of-range magnitudes read as infinity or zero, as a decimal reader would round them.
        if (r.ec == std::errc::result_out_of_range && r.ptr == text.data() + text.size()) {
            const bool negative = text.front() == '-';
            const std::size_t e = text.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && text.size() > e + 1 && text[e + 1] == '-';
            if (tiny) return negative ? -0.0 : 0.0;
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> parse_progress_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<StatsEvent> ProgressParser::on_line(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        const std::string_view t = trim_unicode_white_space(line);
        if (!t.empty()) last_error_ = std::string(t);
        return std::nullopt;
    }
    if (line.find("frame size not set") != std::string_view::npos) return std::nullopt;
    const std::string_view raw_key = line.substr(0, eq);
    const std::string_view key = trim_unicode_white_space(raw_key);
    const std::string_view value = trim_unicode_white_space(line.substr(eq + 1));
    if (key == "fps") {
        if (auto v = parse_progress_double(value)) fps_ = *v;
    } else if (key == "bitrate") {
        // "2500.4kbits/s" gives 2500.4; "N/A" does not parse, so the rate and bitrate_given_ stay
        // as they were.
        if (auto v = parse_progress_double(strip_trailing(value, "kbits/s"))) {
            kbps_ = *v;
            bitrate_given_ = true;
        }
    } else if (key == "speed") {
        if (auto v = parse_progress_double(strip_trailing(value, "x"))) speed_ = *v;
    } else if (key == "dup_frames") {
        if (auto v = parse_progress_u64(value)) duplicated_ = *v;
    } else if (key == "drop_frames") {
        if (auto v = parse_progress_u64(value)) dropped_ = *v;
    } else if (key == "progress") {
        return StatsEvent{fps_, kbps_, dropped_, duplicated_, speed_, encoder_};
    } else if (raw_key.find(' ') != std::string_view::npos) {
        // A space before the '=' marks a log line that happens to hold an '='; unknown keys
        // without a space, such as "out_time", are dropped.
        last_error_ = std::string(trim_unicode_white_space(line));
    }
    return std::nullopt;
}

}  // namespace mv::stream
