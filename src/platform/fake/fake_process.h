#pragma once
// Records the programs a test asked to start instead of starting them.
#include <vector>

#include "platform/process.h"

namespace mv::platform {

class FakeProcessLauncher final : public ProcessLauncher {
  public:
    struct Launch {
        std::filesystem::path program;
        std::vector<std::string> args;
    };
    Status spawn_detached(const std::filesystem::path& program,
                          const std::vector<std::string>& args) override {
        launches.push_back({program, args});
        if (fail_with.empty()) return {};
        return fail(fail_with);
    }
    std::vector<Launch> launches;
    std::string fail_with;
};

}  // namespace mv::platform
