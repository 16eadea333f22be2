#pragma once
// The system's GPU scheduling mode, as the registry query prints it.
#include <memory>
#include <optional>
#include <string>

namespace mv::platform {

class GpuSchedulingQuery {
  public:
    virtual ~GpuSchedulingQuery() = default;
    // The standard output of the query of HwSchMode, or nothing when the query cannot run.
    virtual std::optional<std::string> hw_sch_mode_output() = 0;
};

std::unique_ptr<GpuSchedulingQuery> make_gpu_scheduling_query();

}  // namespace mv::platform
