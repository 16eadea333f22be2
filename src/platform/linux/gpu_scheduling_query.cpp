#include "platform/gpu_scheduling_query.h"

namespace mv::platform {

namespace {

// This system keeps no hardware GPU scheduling switch, so there is nothing to query.
class LinuxGpuSchedulingQuery final : public GpuSchedulingQuery {
  public:
    std::optional<std::string> hw_sch_mode_output() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<GpuSchedulingQuery> make_gpu_scheduling_query() {
    return std::make_unique<LinuxGpuSchedulingQuery>();
}

}  // namespace mv::platform
