#include "platform/priority.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <fstream>
#include <string>

#include "common/unique_fd.h"

namespace mv::platform {

namespace {

// Nice values in the place of the processor priority classes.
constexpr int kNormalNice = 0;
constexpr int kAboveNormalNice = -5;

class LinuxScheduledProcess final : public ScheduledProcess {
  public:
    LinuxScheduledProcess(std::uint32_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

    void set_power_throttling_exempt(bool exempt) override {
        // The nearest thing to timer-resolution requests: the process's timer slack, 1 ns when exempt,
        // 0 (the process's default) when left to the system.
        std::ofstream out("/proc/" + std::to_string(pid_) + "/timerslack_ns");
        out << (exempt ? "1" : "0");
    }

    void set_priority_class(PriorityClass priority) override {
        const int nice = priority == PriorityClass::AboveNormal ? kAboveNormalNice : kNormalNice;
        // The nice value belongs to each thread, so every thread of the process gets it.
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tasks.c_str()), ::closedir);
        if (!dir) {
            ::setpriority(PRIO_PROCESS, pid_, nice);
            return;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            std::string_view name(entry->d_name);
            id_t tid = 0;
            const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), tid);
            if (ec != std::errc{} || end != name.data() + name.size()) continue;
            ::setpriority(PRIO_PROCESS, tid, nice);
        }
    }

    // This system has no GPU scheduling priority for processes.
    bool set_gpu_priority_class(GpuPriorityClass) override { return false; }

  private:
    std::uint32_t pid_;
    UniqueFd pidfd_;  // keeps the process's identity while it is worked on
};

class LinuxProcessPriority final : public ProcessPriority {
  public:
    std::unique_ptr<ScheduledProcess> open(std::uint32_t pid) override {
        UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
        if (!fd.valid()) return nullptr;
        // Signal 0 checks only that this process may act on that one.
        if (::syscall(SYS_pidfd_send_signal, fd.get(), 0, nullptr, 0) != 0) return nullptr;
        return std::make_unique<LinuxScheduledProcess>(pid, std::move(fd));
    }
};

}  // namespace

std::unique_ptr<ProcessPriority> make_process_priority() {
    return std::make_unique<LinuxProcessPriority>();
}

}  // namespace mv::platform
