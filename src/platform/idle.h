#pragma once
// How long the user has been idle.
#include <cstdint>
#include <memory>
#include <optional>

namespace mv::platform {

class IdleClock {
  public:
    virtual ~IdleClock() = default;
    // Milliseconds since the last keyboard or mouse input of the session; nothing when it cannot be read.
    virtual std::optional<std::uint32_t> idle_ms() = 0;
};

std::unique_ptr<IdleClock> make_idle_clock();

}  // namespace mv::platform
