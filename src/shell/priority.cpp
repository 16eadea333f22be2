/*
 * Maps a boost level to a plan and applies that plan to the program's process tree.
 */
#include "shell/priority.h"

#include "media/process_tree.h"

namespace mv::shell {

using platform::GpuPriorityClass;
using platform::PriorityClass;

// Level 0 restores the normal state, 1 only lifts power throttling, and 2 or more also raises the
// CPU and GPU classes.
BoostPlan boost_plan(std::uint8_t level) {
    if (level == 0) return {false, PriorityClass::Normal, {GpuPriorityClass::Normal}};
    if (level == 1) return {true, PriorityClass::Normal, {GpuPriorityClass::Normal}};
    return {true, PriorityClass::AboveNormal, {GpuPriorityClass::High, GpuPriorityClass::AboveNormal}};
}

std::uint32_t media_boost(std::uint8_t level, platform::ProcessTable& table,
                          platform::ProcessPriority& priority) {
    const BoostPlan plan = boost_plan(level);
    const auto snapshot = table.snapshot();
    std::uint32_t reached = 0;
    for (const std::uint32_t pid : media::collect_process_tree(table.own_pid(), snapshot)) {
        const auto process = priority.open(pid);
        // A process that cannot be opened, for instance because it ended after the snapshot, is
        // skipped and not counted: three processes with one unopenable answer 2.
        if (!process) continue;
        process->set_power_throttling_exempt(plan.throttling_exempt);
        process->set_priority_class(plan.priority);
        for (const auto gpu : plan.gpu_classes) {
            if (process->set_gpu_priority_class(gpu)) break;
        }
        ++reached;
    }
    return reached;
}

}  // namespace mv::shell
