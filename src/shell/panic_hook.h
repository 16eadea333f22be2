#pragma once
// Makes every fatal error reach the application log: our own panics, uncaught exceptions (through
// std::terminate) and fatal signals. Each report is one log line (level "error", source "panic"), after
// which the handler that was installed before runs.
#include <optional>
#include <source_location>
#include <string>

namespace mv::shell {

struct PanicInfo {
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::optional<std::string> payload;  // the message, when the panic carried text
};

// "panicked at {file}:{line}:{column}" and, when the payload is text, ":\n{payload}".
std::string panic_log_text(const PanicInfo& info);

// Thrown by `panic` after the report, so the stack unwinds to whoever owns the thread.
struct PanicUnwind {};

void install_panic_hook();

// Reports a panic at the caller's location and unwinds.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// Reports a panic whose location is unknown (an exception that escaped code we do not own).
void report_panic(const PanicInfo& info);

}  // namespace mv::shell
