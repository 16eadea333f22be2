#pragma once
// `media_boost`: raises or restores the scheduling of the program's whole process tree.
#include <cstdint>
#include <vector>

#include "platform/priority.h"
#include "platform/process_table.h"

namespace mv::shell {

// What one level does to each process.
struct BoostPlan {
    bool throttling_exempt = false;
    platform::PriorityClass priority = platform::PriorityClass::Normal;
    // Tried in order until one is accepted.
    std::vector<platform::GpuPriorityClass> gpu_classes;
    bool operator==(const BoostPlan&) const = default;
};

BoostPlan boost_plan(std::uint8_t level);

// Applies the level's plan to the program's process and all its descendants, as one snapshot of the
// process table shows them, and answers how many of them could be opened.
std::uint32_t media_boost(std::uint8_t level, platform::ProcessTable& table,
                          platform::ProcessPriority& priority);

}  // namespace mv::shell
