#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mv::platform {

// What the process learns about itself at start, before anything can rename its executable.
struct ProcessInfo {
    Result<std::filesystem::path> executable = Error{"executable path not read"};
    std::vector<std::string> args;  // argument 0 included
    // The running file itself, open read-only: it stays this process's own build even after an update
    // puts another file at `executable`. Not valid when it could not be opened.
    std::shared_ptr<const UniqueFd> image = std::make_shared<const UniqueFd>();
};

// Reads the running executable's full path from the system.
Result<std::filesystem::path> read_executable_path();
// Opens the running file (not whatever its path names now).
UniqueFd open_running_image();

// Starts programs that this process does not wait for.
class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` with `args` (argument 0 excluded), argv only, never through a shell.
    virtual Status spawn_detached(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) = 0;
};

}  // namespace mv::platform
