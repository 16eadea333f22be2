#include "platform/priority.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "platform/linux/nice_limit.h"
#include "platform/linux/realtime_kit.h"

namespace mv::platform {

namespace {

// Nice values in the place of the processor priority classes.
constexpr int kNormalNice = 0;
constexpr int kAboveNormalNice = -5;

// The threads of a process, its main thread first: the nice value belongs to each thread, and a broker that
// grants only so many requests in a while should get the one that matters most first.
std::vector<id_t> threads_of(std::uint32_t pid) {
    std::vector<id_t> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(tasks.c_str()), ::closedir);
    if (!dir) return {static_cast<id_t>(pid)};
    threads.push_back(static_cast<id_t>(pid));
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        id_t tid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), tid);
        if (ec != std::errc{} || end != name.data() + name.size() || tid == static_cast<id_t>(pid)) continue;
        threads.push_back(tid);
    }
    return threads;
}

class LinuxScheduledProcess final : public ScheduledProcess {
  public:
    LinuxScheduledProcess(std::uint32_t pid, UniqueFd pidfd, RealtimeKit* broker)
        : pid_(pid), pidfd_(std::move(pidfd)), broker_(broker) {}

    void set_power_throttling_exempt(bool exempt) override {
        // The nearest thing to timer-resolution requests: the process's timer slack, 1 ns when exempt,
        // 0 (the process's default) when left to the system.
        std::ofstream out("/proc/" + std::to_string(pid_) + "/timerslack_ns");
        out << (exempt ? "1" : "0");
    }

    void set_priority_class(PriorityClass priority) override {
        const std::vector<id_t> threads = threads_of(pid_);
        if (priority == PriorityClass::Normal) {
            // A process may always lower its own threads' priority back to normal.
            for (const id_t tid : threads)
                ::setpriority(PRIO_PROCESS, tid, kNormalNice);
            return;
        }
        // A user may not raise a priority alone; the desktop's broker may do it for them. Where there is
        // none, or it refuses, the nice level is set directly: a privileged program may set any, an
        // ordinary user as far as their own limit lets them, and one without any such limit keeps normal.
        std::optional<int> brokered;
        if (broker_ != nullptr) {
            if (const auto floor = broker_->min_nice_level())
                brokered = granted_nice(kAboveNormalNice, *floor);
        }
        for (const id_t tid : threads) {
            if (brokered &&
                broker_->make_thread_high_priority(pid_, static_cast<std::uint32_t>(tid), *brokered))
                continue;
            // Refused once (its limit, or not ours to raise): not asked again for this process.
            brokered.reset();
            if (::setpriority(PRIO_PROCESS, tid, kAboveNormalNice) == 0) continue;
            if (const auto allowed = own_limit_nice()) ::setpriority(PRIO_PROCESS, tid, *allowed);
        }
    }

    // This system has no GPU scheduling priority for processes.
    bool set_gpu_priority_class(GpuPriorityClass) override { return false; }

  private:
    static std::optional<int> own_limit_nice() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NICE, &limit) != 0) return std::nullopt;
        return nice_within_limit(kAboveNormalNice, limit.rlim_cur);
    }

    std::uint32_t pid_;
    UniqueFd pidfd_;  // keeps the process's identity while it is worked on
    RealtimeKit* broker_;
};

class LinuxProcessPriority final : public ProcessPriority {
  public:
    explicit LinuxProcessPriority(std::unique_ptr<RealtimeKit> broker) : broker_(std::move(broker)) {}

    std::unique_ptr<ScheduledProcess> open(std::uint32_t pid) override {
        UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
        if (!fd.valid()) return nullptr;
        // Signal 0 checks only that this process may act on that one.
        if (::syscall(SYS_pidfd_send_signal, fd.get(), 0, nullptr, 0) != 0) return nullptr;
        return std::make_unique<LinuxScheduledProcess>(pid, std::move(fd), broker_.get());
    }

  private:
    std::unique_ptr<RealtimeKit> broker_;
};

}  // namespace

std::unique_ptr<ProcessPriority> make_process_priority(std::unique_ptr<RealtimeKit> broker) {
    return std::make_unique<LinuxProcessPriority>(std::move(broker));
}

std::unique_ptr<ProcessPriority> make_process_priority() {
    return make_process_priority(std::make_unique<RealtimeKit>());
}

}  // namespace mv::platform
