/*
 * Reads the idle clock and turns a failed reading into 0, which callers cannot tell from input
 * just now.
 */
#include "shell/idle.h"

namespace mv::shell {

std::uint32_t system_idle_ms(platform::IdleClock& clock) {
    return clock.idle_ms().value_or(0);
}

}  // namespace mv::shell
