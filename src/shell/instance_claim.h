#pragma once
// The single-instance decision, taken at the very start: before the update state is written, so that a
// second start is known as one while it counts itself, and before any window exists.
#include <functional>
#include <memory>

#include "platform/process.h"
#include "platform/single_instance.h"
#include "shell/deep_links.h"

namespace mv::shell {

struct InstanceDecision {
    // Set when this process is the running instance.
    std::unique_ptr<platform::InstanceListener> listener;
    // The arguments went to the running instance: this start only counts itself and ends.
    bool handed_over = false;
    // An instance runs but did not take this start's arguments: the start reports it and ends unsuccessfully
    // (a second program on the same profile would fight the first).
    std::string refused;
    // What a later start's message does. Messages arrive on the main loop, so the shell sets this once it
    // stands; until then they show nothing.
    std::shared_ptr<std::function<void(SecondStart)>> on_second_instance =
        std::make_shared<std::function<void(SecondStart)>>([](SecondStart) {});
};

// Hands this start's arguments and working folder to the running instance, or becomes it. When the
// facility is unavailable the start goes on as the running instance, without one, and says so.
InstanceDecision decide_single_instance(const platform::ProcessInfo& process);

}  // namespace mv::shell
