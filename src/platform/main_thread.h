#pragma once
#include <chrono>
#include <functional>

namespace mv::platform {

// Runs `work` on the main thread inside the event loop, after the work posted before it. Callable from
// any thread.
void post_to_main_thread(std::function<void()> work);

// Runs `work` on the main thread once `delay` has passed. Called on the main thread.
void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace mv::platform
