/*
 * Declares the Linux launcher, which starts a program by path with the given arguments.
 */
#pragma once
#include "platform/process.h"

namespace mv::platform {

class LinuxProcessLauncher final : public ProcessLauncher {
  public:
    Status spawn_detached(const std::filesystem::path& program,
                          const std::vector<std::string>& args) override;
};

}  // namespace mv::platform
