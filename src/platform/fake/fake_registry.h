#pragma once
// Records the versions a test's code asked to record in the uninstall entry.
#include <string>
#include <vector>

#include "platform/registry.h"

namespace mv::platform {

class FakeRegistry final : public Registry {
  public:
    void set_uninstall_display_version(const std::string& version) override { versions.push_back(version); }
    std::vector<std::string> versions;
};

}  // namespace mv::platform
