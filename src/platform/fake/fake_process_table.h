#pragma once
// A process table that answers what a test put in it.
#include "platform/process_table.h"

namespace mv::platform {

class FakeProcessTable final : public ProcessTable {
  public:
    std::vector<ProcessEntry> snapshot() override { return processes; }
    std::uint32_t own_pid() override { return own; }

    std::vector<ProcessEntry> processes;
    std::uint32_t own = 1;
};

}  // namespace mv::platform
