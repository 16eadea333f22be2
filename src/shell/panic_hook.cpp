#include "shell/panic_hook.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>

#include "log/app_log.h"
#include "platform/fatal_signals.h"

namespace mv::shell {

namespace {

// The hook's own state: the terminate handler it replaced; whether the process is already terminating
// after a report (so the abort that follows is not reported a second time); whether a signal is being
// reported (a fault inside the report must not loop).
struct HookState {
    std::terminate_handler previous = nullptr;
    std::atomic<bool> terminating{false};
    std::atomic<bool> in_signal{false};
};
HookState& hook() {
    static HookState s;
    return s;
}

// What the runtime prints when nobody else handles a panic.
void default_report(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

void on_terminate() {
    HookState& s = hook();
    bool already_reported = false;
    PanicInfo info{"unknown", 0, 0, std::nullopt};
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const PanicUnwind&) {
            already_reported = true;
        } catch (const std::exception& e) {
            info.payload = e.what();
        } catch (...) {
        }
    }
    if (!already_reported) {
        report_panic(info);
    }
    s.terminating.store(true);
    if (s.previous != nullptr) {
        s.previous();
    }
    std::abort();
}

void on_signal(int signo) {
    HookState& s = hook();
    if (signo == SIGABRT && s.terminating.load()) {
        return;
    }
    if (s.in_signal.exchange(true)) {
        return;
    }
    char text[128] = "panicked at unknown:0:0:\nfatal signal ";
    const char* name = platform::signal_name(signo);
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    for (std::size_t i = 0; name[i] != '\0' && n + 1 < sizeof text; ++i)
        text[n++] = name[i];
    text[n] = '\0';
    append_log_line_signal_safe("error", "panic", text);
}

}  // namespace

std::string panic_log_text(const PanicInfo& info) {
    std::string text =
        "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
    if (info.payload) text += ":\n" + *info.payload;
    return text;
}

void report_panic(const PanicInfo& info) {
    const std::string text = panic_log_text(info);
    append_log_line("error", "panic", text);
    default_report(text);
}

void install_panic_hook() {
    prepare_signal_safe_log();
    hook().previous = std::set_terminate(on_terminate);
    platform::on_fatal_signal(on_signal);
}

void panic(std::string message, std::source_location where) {
    report_panic(PanicInfo{where.file_name(), where.line(), where.column(), std::move(message)});
    throw PanicUnwind{};
}

}  // namespace mv::shell
