#include "platform/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>

#include "platform/linux/proc_stat.h"

namespace mv::platform {

namespace {

std::optional<std::uint32_t> pid_of_entry(const char* name) {
    std::uint32_t pid = 0;
    const std::string_view text(name);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || end != text.data() + text.size() || pid == 0) return std::nullopt;
    return pid;
}

// The executable's file name; the kernel's short name when the executable cannot be read (kernel
// threads, processes of other users).
std::string process_name(const std::string& dir, const std::string& comm) {
    char target[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return comm;
    std::string_view path(target, static_cast<std::size_t>(n));
    // An executable replaced or removed since the start shows as "{path} (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    return std::string(path.substr(path.rfind('/') + 1));
}

class LinuxProcessTable final : public ProcessTable {
  public:
    std::vector<ProcessEntry> snapshot() override {
        std::vector<ProcessEntry> processes;
        std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
        if (!proc) return processes;
        while (const dirent* entry = ::readdir(proc.get())) {
            const auto pid = pid_of_entry(entry->d_name);
            if (!pid) continue;
            const std::string dir = std::string("/proc/") + entry->d_name;
            std::ifstream in(dir + "/stat");
            std::string line;
            if (!std::getline(in, line)) continue;  // ended meanwhile
            const auto stat = parse_proc_stat(line);
            if (!stat) continue;
            processes.push_back({*pid, stat->parent_pid, process_name(dir, stat->comm)});
        }
        return processes;
    }
    std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

std::unique_ptr<ProcessTable> make_process_table() {
    return std::make_unique<LinuxProcessTable>();
}

}  // namespace mv::platform
