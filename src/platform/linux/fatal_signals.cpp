#include "platform/fatal_signals.h"

#include <signal.h>

#include <array>
#include <cstdlib>

namespace mv::platform {

namespace {

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Written once at start-up, before any handler can run; read only inside the handler.
struct SignalState {
    void (*report)(int) = nullptr;
    std::array<struct sigaction, kFatalSignals.size()> previous{};
};
SignalState& state() {
    static SignalState s;
    return s;
}

void handler(int signo) {
    SignalState& s = state();
    if (s.report != nullptr) s.report(signo);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signo) ::sigaction(signo, &s.previous[i], nullptr);
    }
    ::raise(signo);
}

}  // namespace

void install_alternate_signal_stack() {
    // 64 KiB: room for the report on a thread whose own stack has overflowed. Lives until the thread ends.
    static thread_local std::array<char, 64 * 1024> stack;
    stack_t ss{};
    ss.ss_sp = stack.data();
    ss.ss_size = stack.size();
    ::sigaltstack(&ss, nullptr);
}

void on_fatal_signal(void (*report)(int signo)) {
    SignalState& s = state();
    s.report = report;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kFatalSignals[i], &sa, &s.previous[i]);
    }
}

const char* signal_name(int signo) {
    switch (signo) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

}  // namespace mv::platform
