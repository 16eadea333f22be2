#pragma once

namespace mv::platform {

// Gives the calling thread an alternate stack, so a stack overflow can still be reported.
void install_alternate_signal_stack();

// Calls `report` (on the alternate stack, so it must be async-signal-safe) when the process receives a
// fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), then restores the handler that was installed
// before and raises the signal again.
void on_fatal_signal(void (*report)(int signo));

// The name of a fatal signal ("SIGSEGV"...), a static text.
const char* signal_name(int signo);

}  // namespace mv::platform
