#pragma once
// The text of one log line: "{time} [{level}] {source}: {message}\n".
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

inline constexpr std::size_t kLogMessageChars = 2000;

// "YYYY-MM-DD HH:MM:SSZ" (UTC, proleptic Gregorian) for whole seconds since 1970; earlier instants are
// written as the epoch. Allocation-free, so the fatal-signal path can use it.
std::array<char, 20> format_log_time(std::int64_t unix_seconds);

// The message as written: each CR and LF becomes a space, cut after its first 2000 characters.
std::string clean_log_message(std::string_view text);

// The source word as written: CR and LF become spaces so that no caller can start a line of its own.
std::string clean_log_source(std::string_view source);

std::string format_log_line(std::int64_t unix_seconds, std::string_view level, std::string_view source,
                            std::string_view message);

}  // namespace mv
