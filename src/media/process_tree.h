#pragma once
// A process and everything it started, directly or indirectly, from one snapshot of the process table.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/process_table.h"

namespace mv::media {

// `root` first, then its children, grandchildren and so on, each once, in snapshot order per level.
// A process whose parent has already ended is not part of the tree (its parent id names nobody here).
std::vector<std::uint32_t> collect_process_tree(std::uint32_t root,
                                                std::span<const platform::ProcessEntry> snapshot);

}  // namespace mv::media
