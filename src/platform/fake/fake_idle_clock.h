#pragma once
// An idle clock that answers what a test set.
#include "platform/idle.h"

namespace mv::platform {

class FakeIdleClock final : public IdleClock {
  public:
    std::optional<std::uint32_t> idle_ms() override { return idle; }

    std::optional<std::uint32_t> idle;
};

}  // namespace mv::platform
