/*
 * Walks the snapshot breadth first, with tree serving as both result and work queue. The duplicate
 * check makes parent cycles end, and root is returned even when the snapshot lacks it.
 */
#include "media/process_tree.h"

#include <algorithm>

namespace mv::media {

std::vector<std::uint32_t> collect_process_tree(std::uint32_t root,
                                                std::span<const platform::ProcessEntry> snapshot) {
    std::vector<std::uint32_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        // Copied, because push_back may reallocate tree.
        const std::uint32_t parent = tree[i];
        for (const auto& p : snapshot) {
            if (p.parent_pid != parent || p.pid == parent) continue;
            if (std::find(tree.begin(), tree.end(), p.pid) != tree.end()) continue;
            tree.push_back(p.pid);
        }
    }
    return tree;
}

}  // namespace mv::media
