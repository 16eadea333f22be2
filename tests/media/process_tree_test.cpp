/*
 * Checks the order and the contents of the pid list that collect_process_tree builds from a
 * snapshot of parent links, broken or looping links included.
 */
#include "media/process_tree.h"

#include <gtest/gtest.h>

namespace mv::media {
namespace {

using Tree = std::vector<std::uint32_t>;

TEST(ProcessTree, WalksChildrenThenGrandchildrenEachOnce) {
    struct Case {
        const char* what;
        std::vector<platform::ProcessEntry> snapshot;
        Tree tree;
    };
    // The root comes first even when the snapshot lacks it. In the third case 30 and 20 follow 10
    // in snapshot order, then 50 comes before 40, although listed after it, because its parent 30
    // was reached before 20.
    const std::vector<Case> cases = {
        {"no processes at all", {}, {10}},
        {"alone", {{10, 1, "a"}, {11, 1, "b"}}, {10}},
        {"children in snapshot order, then grandchildren",
         {{30, 10, "c2"}, {10, 1, "self"}, {40, 20, "g"}, {20, 10, "c1"}, {50, 30, "g2"}},
         {10, 30, 20, 50, 40}},
        // A grandchild whose parent (our child) has ended names a parent that is not in the snapshot.
        {"orphan of an ended child left out", {{10, 1, "self"}, {60, 55, "orphan"}, {20, 10, "c"}}, {10, 20}},
        {"a process claiming to be its own parent", {{10, 10, "self"}, {20, 10, "c"}}, {10, 20}},
        {"a loop in the parent ids ends", {{20, 10, "c"}, {30, 20, "g"}, {10, 30, "self"}}, {10, 20, 30}},
        {"a pid listed twice counts once", {{20, 10, "c"}, {20, 10, "c"}}, {10, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collect_process_tree(10, c.snapshot), c.tree) << c.what;
    }
}

}  // namespace
}  // namespace mv::media
