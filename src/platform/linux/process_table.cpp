#include "platform/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>

#include "platform/linux/proc_stat.h"
#include "platform/linux/process_table_at.h"
#include "platform/linux/wine_program.h"

namespace mv::platform {

namespace {

std::optional<std::uint32_t> pid_of_entry(const char* name) {
    std::uint32_t pid = 0;
    const std::string_view text(name);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc{} || end != text.data() + text.size() || pid == 0) return std::nullopt;
    return pid;
}

// A command line is a few arguments; a longer one is cut here (the program's path comes first).
constexpr std::size_t kCmdlineLimit = 64 * 1024;

std::string read_cmdline(const std::string& dir) {
    std::ifstream in(dir + "/cmdline", std::ios::binary);
    std::string text(kCmdlineLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

// The executable's file name; the kernel's short name when the executable cannot be read (kernel
// threads, processes of other users). For Wine's loader, the Windows program it runs.
std::string process_name(const std::string& dir, const std::string& comm) {
    char target[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return comm;
    std::string_view path(target, static_cast<std::size_t>(n));
    // An executable replaced or removed since the start shows as "{path} (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    std::string name(path.substr(path.rfind('/') + 1));
    if (is_wine_loader(name)) {
        if (auto program = wine_program_name(read_cmdline(dir))) return std::move(*program);
    }
    return name;
}

class LinuxProcessTable final : public ProcessTable {
  public:
    explicit LinuxProcessTable(std::string root) : root_(std::move(root)) {}
    std::vector<ProcessEntry> snapshot() override {
        std::vector<ProcessEntry> processes;
        std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir(root_.c_str()), ::closedir);
        if (!proc) return processes;
        while (const dirent* entry = ::readdir(proc.get())) {
            const auto pid = pid_of_entry(entry->d_name);
            if (!pid) continue;
            const std::string dir = root_ + "/" + entry->d_name;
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

  private:
    std::string root_;
};

}  // namespace

std::unique_ptr<ProcessTable> make_process_table() {
    return make_process_table_at("/proc");
}

std::unique_ptr<ProcessTable> make_process_table_at(std::string root) {
    return std::make_unique<LinuxProcessTable>(std::move(root));
}

}  // namespace mv::platform
