#pragma once
// The running processes as the system lists them: ids, parent ids and executable names.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    // The executable's file name, as the system gives it (not necessarily valid UTF-8).
    std::string name;
};

class ProcessTable {
  public:
    virtual ~ProcessTable() = default;
    // One snapshot of the running processes, in the system's order.
    virtual std::vector<ProcessEntry> snapshot() = 0;
    // The id of this program's own process.
    virtual std::uint32_t own_pid() = 0;
};

// The running system's process table.
std::unique_ptr<ProcessTable> make_process_table();

}  // namespace mv::platform
