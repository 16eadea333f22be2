#pragma once
#include "common/result.h"

namespace mv::platform {

// Connects to the display; the error is the toolkit's description.
Status init_desktop();

// Runs the desktop event loop on the calling thread until `quit_event_loop`; answers the code it was given.
int run_event_loop();

// Ends the event loop after the current handler, with `code` as the program's exit code; the program then
// shuts down and exits with it.
void quit_event_loop(int code);

}  // namespace mv::platform
