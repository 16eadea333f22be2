#pragma once
// The system's record of the installed program, as the self-updater keeps it current.
#include <string>

namespace mv::platform {

class Registry {
  public:
    virtual ~Registry() = default;
    // Records `version` as the installed program's version in its uninstall entry. The outcome is ignored:
    // this never fails its caller.
    virtual void set_uninstall_display_version(const std::string& version) = 0;
};

}  // namespace mv::platform
