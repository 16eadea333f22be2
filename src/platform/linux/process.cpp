/*
 * Reaches the program's own executable through /proc/self/exe and starts other programs with the
 * current environment, without waiting for them.
 */
#include "platform/linux/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "common/os_error.h"

extern char** environ;

namespace mv::platform {
namespace fs = std::filesystem;

Result<fs::path> read_executable_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(os_error_text(ec));
    return p;
}

UniqueFd open_running_image() {
    // Opening the link reaches the running file itself, even when its path has since been replaced
    // or removed.
    return UniqueFd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
}

Status LinuxProcessLauncher::spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program.string());
    storage.insert(storage.end(), args.begin(), args.end());
    // The pointers refer into storage, so it must be complete before they are taken.
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) return fail(os_error_text(rc));
    return {};
}

}  // namespace mv::platform
