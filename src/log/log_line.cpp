/*
 * Turns a time, a level, a source and a message into one newline-terminated line. The source and
 * the message go through the same character walk, while the level is inserted unchanged. The time
 * is written into a fixed array, which lets the fatal-signal path share that formatter with the
 * ordinary one.
 */
#include "log/log_line.h"

#include <chrono>

#include "common/utf8.h"

namespace mv {

namespace {

// Fills from the right and pads with zeros, so 7 at width 2 becomes "07". Digits beyond the width
// are lost.
void put_digits(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string replace_line_breaks(std::string_view text, std::size_t max_chars) {
    std::string out;
    out.reserve(text.size() < 8192 ? text.size() : 8192);
    std::size_t pos = 0;
    // The limit counts characters while pos moves by bytes, so a two-byte letter uses up one of
    // max_chars. If the text ends inside a sequence, substr takes what is there and pos passes the
    // end, which stops the loop.
    for (std::size_t count = 0; count < max_chars && pos < text.size(); ++count) {
        const std::size_t len = utf8_sequence_length(static_cast<unsigned char>(text[pos]));
        if (text[pos] == '\r' || text[pos] == '\n') {
            out.push_back(' ');
        } else {
            out.append(text.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

}  // namespace

std::array<char, 20> format_log_time(std::int64_t unix_seconds) {
    using namespace std::chrono;
    if (unix_seconds < 0) unix_seconds = 0;
    // For 90,061 seconds the day is 1970-01-02 and the remaining 3,661 seconds give 01:01:01.
    const sys_seconds t{seconds{unix_seconds}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{t - day};
    std::array<char, 20> out{};
    char* p = out.data();
    put_digits(p, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
    p[4] = '-';
    put_digits(p + 5, static_cast<unsigned>(ymd.month()), 2);
    p[7] = '-';
    put_digits(p + 8, static_cast<unsigned>(ymd.day()), 2);
    p[10] = ' ';
    put_digits(p + 11, static_cast<unsigned>(hms.hours().count()), 2);
    p[13] = ':';
    put_digits(p + 14, static_cast<unsigned>(hms.minutes().count()), 2);
    p[16] = ':';
    put_digits(p + 17, static_cast<unsigned>(hms.seconds().count()), 2);
    p[19] = 'Z';
    return out;
}

std::string clean_log_message(std::string_view text) {
    return replace_line_breaks(text, kLogMessageChars);
}

std::string clean_log_source(std::string_view source) {
    // A character takes at least one byte, so the byte count as limit means the source is not cut
    // here.
    return replace_line_breaks(source, source.size());
}

std::string format_log_line(std::int64_t unix_seconds, std::string_view level, std::string_view source,
                            std::string_view message) {
    const auto time = format_log_time(unix_seconds);
    std::string line;
    line.reserve(32 + level.size() + source.size() + message.size());
    line.append(time.data(), time.size());
    line.append(" [").append(level).append("] ");
    line.append(clean_log_source(source)).append(": ");
    line.append(clean_log_message(message));
    line.push_back('\n');
    return line;
}

}  // namespace mv
