#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace mv::platform {

// What the process learns about itself at start, before anything can rename its executable.
struct ProcessInfo {
    Result<std::filesystem::path> executable = Error{"executable path not read"};
    std::vector<std::string> args;  // argument 0 included
};

// Reads the running executable's full path from the system.
Result<std::filesystem::path> read_executable_path();

// Starts programs that this process does not wait for.
class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` with `args` (argument 0 excluded), argv only, never through a shell.
    virtual Status spawn_detached(const std::filesystem::path& program,
                                  const std::vector<std::string>& args) = 0;
};

}  // namespace mv::platform
