#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "common/result.h"

namespace mv::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it to end. Fails only when the
// thread cannot be created.
Status run_on_thread_and_wait(std::size_t stack_bytes, const std::string& name, std::function<void()> body);

// Names the calling thread (as tools such as top and gdb show it); at most 15 bytes are kept.
void set_current_thread_name(const std::string& name);

}  // namespace mv::platform
