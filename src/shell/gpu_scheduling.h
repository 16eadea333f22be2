#pragma once
// `gpu_scheduling`: whether hardware-accelerated GPU scheduling is switched on.
#include <string>
#include <string_view>

#include "platform/gpu_scheduling_query.h"

namespace mv::shell {

// "on" when the query's output holds "0x2", else "off" when it holds "0x1", else "default".
std::string_view gpu_scheduling_from_output(std::string_view output);

// "default" also when the query cannot run.
std::string gpu_scheduling(platform::GpuSchedulingQuery& query);

}  // namespace mv::shell
