#pragma once
// Scheduling of other processes: processor priority, power throttling and GPU scheduling priority.
#include <cstdint>
#include <memory>

namespace mv::platform {

enum class PriorityClass { Normal, AboveNormal };

// The GPU scheduling priority classes, numbered as the graphics kernel numbers them.
enum class GpuPriorityClass : int { Normal = 2, AboveNormal = 3, High = 4 };

// A process opened for changing its scheduling; closed when destroyed.
class ScheduledProcess {
  public:
    virtual ~ScheduledProcess() = default;
    // `exempt` true: no execution-speed throttling and timer requests honoured; false: left to the system.
    virtual void set_power_throttling_exempt(bool exempt) = 0;
    virtual void set_priority_class(PriorityClass priority) = 0;
    // Answers whether the class was accepted.
    virtual bool set_gpu_priority_class(GpuPriorityClass gpu) = 0;
};

class ProcessPriority {
  public:
    virtual ~ProcessPriority() = default;
    // Nothing when the process cannot be opened (it ended, or belongs to someone else).
    virtual std::unique_ptr<ScheduledProcess> open(std::uint32_t pid) = 0;
};

std::unique_ptr<ProcessPriority> make_process_priority();

}  // namespace mv::platform
