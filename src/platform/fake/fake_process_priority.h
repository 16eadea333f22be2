#pragma once
// Process priorities that open every process a test allows and accept every class.
#include <set>

#include "platform/priority.h"

namespace mv::platform {

class FakeProcessPriority final : public ProcessPriority {
  public:
    std::unique_ptr<ScheduledProcess> open(std::uint32_t pid) override {
        if (!openable.contains(pid)) return nullptr;
        opened.insert(pid);
        return std::make_unique<Process>();
    }

    std::set<std::uint32_t> openable;
    std::set<std::uint32_t> opened;

  private:
    class Process final : public ScheduledProcess {
      public:
        void set_power_throttling_exempt(bool) override {}
        void set_priority_class(PriorityClass) override {}
        bool set_gpu_priority_class(GpuPriorityClass) override { return true; }
    };
};

}  // namespace mv::platform
