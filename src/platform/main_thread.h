#pragma once
#include <functional>

namespace mv::platform {

// Runs `work` on the main thread inside the event loop, after the work posted before it. Callable from
// any thread.
void post_to_main_thread(std::function<void()> work);

}  // namespace mv::platform
