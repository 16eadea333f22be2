/*
 * Reduces the text of a system query to one of three words by searching it for two markers.
 */
#include "shell/gpu_scheduling.h"

#include "common/utf8.h"

namespace mv::shell {

std::string_view gpu_scheduling_from_output(std::string_view output) {
    // Searched first, so text that holds both markers counts as "on".
    if (output.find("0x2") != std::string_view::npos) return "on";
    if (output.find("0x1") != std::string_view::npos) return "off";
    return "default";
}

std::string gpu_scheduling(platform::GpuSchedulingQuery& query) {
    const auto output = query.hw_sch_mode_output();
    if (!output) return "default";
    return std::string(gpu_scheduling_from_output(utf8_lossy(*output)));
}

}  // namespace mv::shell
