#pragma once
// `system_idle_ms`: milliseconds since the user's last input.
#include <cstdint>

#include "platform/idle.h"

namespace mv::shell {

// 0 when the last input time cannot be read.
std::uint32_t system_idle_ms(platform::IdleClock& clock);

}  // namespace mv::shell
