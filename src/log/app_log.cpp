/*
 * Appends lines to a per-user log file and reads back its tail. The ordinary path takes LOG_LOCK,
 * rotates the file when it has grown too long, formats with heap strings and opens the file anew
 * for each line. The fatal-signal path takes no lock and works from stack buffers and a stored
 * path, so prepare_signal_safe_log has to run first; until then it writes nothing. Reading shares
 * the lock with ordinary appends, so neither a rotation nor such an append in this process can
 * happen halfway through a read.
 */
#include "log/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/private_folder.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "log/app_folders.h"
#include "log/log_line.h"

namespace mv {
namespace fs = std::filesystem;

std::mutex LOG_LOCK;

namespace {

std::int64_t now_unix_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Loops because write may accept only part of the data. An error or a zero return drops the rest
// silently, since logging must not fail its caller.
void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The signal path's copy of the log file's path, filled before any fatal signal can arrive.
struct SignalLogPath {
    std::array<char, 4096> path{};
};
SignalLogPath& signal_log_path() {
    static SignalLogPath p;
    return p;
}

}  // namespace

void append_log_line(std::string_view level, std::string_view source, std::string_view message) {
    std::lock_guard lock(LOG_LOCK);
    const fs::path dir = log_dir();
    const fs::path file = dir / "mirevalta.log";
    std::error_code ec;
    static_cast<void>(create_private_folders(dir));
    const auto size = fs::file_size(file, ec);
    // The size is tested before the append, so a file of exactly 5,242,880 bytes still takes one
    // more line. When the file doesn't exist yet, ec is set and the rename is skipped.
    if (!ec && size > kLogRotateBytes) {
        fs::rename(file, dir / "mirevalta.1.log", ec);
    }
    const std::string line = format_log_line(now_unix_seconds(), level, source, message);
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) return;
    write_all(fd.get(), line.data(), line.size());
}

std::string read_app_log(std::optional<std::uint64_t> max_bytes) {
    // A request for 1,000,000 bytes is capped to 204,800, one for 1,000 stays as it is, and no
    // value means 153,600.
    const std::uint64_t budget =
        max_bytes ? (*max_bytes < kLogReadMaxBytes ? *max_bytes : kLogReadMaxBytes) : kLogReadDefaultBytes;
    std::lock_guard lock(LOG_LOCK);
    UniqueFd fd(::open(log_file_path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return {};
    struct stat st {};
    const std::uint64_t size = ::fstat(fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // A 200,000-byte file under the default budget is read from byte 46,400. The comparison comes
    // first because the unsigned subtraction would wrap for a shorter file.
    const std::uint64_t start = size >= budget ? size - budget : 0;
    if (::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) < 0) return {};
    std::string bytes;
    std::array<char, 16384> buf;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n <= 0) break;
        bytes.append(buf.data(), static_cast<std::size_t>(n));
    }
    std::string text = utf8_lossy(bytes);
    // The start offset can fall inside a line or even a character, so everything through the first
    // newline goes. If there is no newline, the text is kept.
    if (start > 0) {
        if (const auto nl = text.find('\n'); nl != std::string::npos) text.erase(0, nl + 1);
    }
    return text;
}

void app_log(std::string_view level, std::string_view source, std::string_view text) {
    const std::string_view kept = (level == "warn" || level == "info" || level == "error") ? level : "info";
    append_log_line(kept, truncate_chars(source, 32), text);
}

void prepare_signal_safe_log() {
    static_cast<void>(create_private_folders(log_dir()));
    const std::string p = log_file_path().string();
    auto& dst = signal_log_path().path;
    // A path that doesn't fit together with its terminator is not stored. The buffer then stays
    // zero-filled, which the signal path reads as not prepared.
    if (p.size() < dst.size()) std::memcpy(dst.data(), p.c_str(), p.size() + 1);
}

void append_log_line_signal_safe(const char* level, const char* source, const char* message) {
    const char* path = signal_log_path().path.data();
    if (path[0] == '\0') return;
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const auto time = format_log_time(ts.tv_sec);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // One write, so the line lands whole beside other writers' lines.
    std::array<char, 1024> line{};
    std::size_t n = 0;
    const auto put = [&](const char* s, std::size_t len) {
        // Stops at 1,023 bytes, which keeps the last place free for the newline added after the
        // final put.
        for (std::size_t i = 0; i < len && n < line.size() - 1; ++i) {
            line[n++] = (s[i] == '\r' || s[i] == '\n') ? ' ' : s[i];
        }
    };
    put(time.data(), time.size());
    put(" [", 2);
    put(level, std::strlen(level));
    put("] ", 2);
    put(source, std::strlen(source));
    put(": ", 2);
    put(message, std::strlen(message));
    line[n++] = '\n';
    write_all(fd, line.data(), n);
    ::close(fd);
}

}  // namespace mv
