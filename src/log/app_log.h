#pragma once
// The application log: one plain-text file per user, appended to by every part of the program and read
// back by the web client for support. Logging never fails its caller.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// Serialises every append and every read of the log file within the process.
extern std::mutex LOG_LOCK;

inline constexpr std::uint64_t kLogRotateBytes = 5u * 1024 * 1024;
inline constexpr std::uint64_t kLogReadDefaultBytes = 153'600;
inline constexpr std::uint64_t kLogReadMaxBytes = 204'800;

void append_log_line(std::string_view level, std::string_view source, std::string_view message);

// The tail of "mirevalta.log" that `read_app_log` answers: at most `max_bytes` (capped) or the default,
// starting at a whole line when the file was longer than the budget.
std::string read_app_log(std::optional<std::uint64_t> max_bytes);

// The web client's append: an unknown level becomes "info", the source is cut to 32 characters.
void app_log(std::string_view level, std::string_view source, std::string_view text);

// Prepares the fatal-signal path (the log file's path is computed once, ahead of time), then appends one
// line without locking or allocating: for a handler that may run while LOG_LOCK is held by the thread
// that crashed.
void prepare_signal_safe_log();
void append_log_line_signal_safe(const char* level, const char* source, const char* message);

}  // namespace mv
