#pragma once
// A GPU scheduling query with the output a test set, or none (the query could not run).
#include "platform/gpu_scheduling_query.h"

namespace mv::platform {

class FakeGpuSchedulingQuery final : public GpuSchedulingQuery {
  public:
    std::optional<std::string> hw_sch_mode_output() override { return output; }

    std::optional<std::string> output;
};

}  // namespace mv::platform
