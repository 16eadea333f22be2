#pragma once
#include "common/result.h"

namespace mv::platform {

// Connects to the display; the error is the toolkit's description.
Status init_desktop();

// Runs the desktop event loop on the calling thread until the program quits.
void run_event_loop();

// Ends the event loop with `code` as the process's exit code.
void quit_event_loop(int code);

}  // namespace mv::platform
