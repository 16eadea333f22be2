#pragma once
// A keep-awake request that remembers what it was last asked.
#include <optional>

#include "platform/power.h"

namespace mv::platform {

class FakeAwakeRequest final : public AwakeRequest {
  public:
    void set_keep_awake(bool on) override { kept_awake = on; }

    std::optional<bool> kept_awake;
};

}  // namespace mv::platform
