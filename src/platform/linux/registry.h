#pragma once
// The installed program's entry is its desktop entry; the version lives in a key of its own there, since
// the entry's standard "Version" key names the entry format's version, not the program's.
#include <filesystem>

#include "platform/registry.h"

namespace mv::platform {

inline constexpr char kDesktopEntryVersionKey[] = "X-Mirevalta-Version";

// "<user data dir>/applications/mirevalta.desktop".
std::filesystem::path default_desktop_entry_path();

class DesktopEntryRegistry final : public Registry {
  public:
    explicit DesktopEntryRegistry(std::filesystem::path entry = default_desktop_entry_path())
        : entry_(std::move(entry)) {}
    // Rewrites the entry (through a temporary file) with the version key set, keeping everything else.
    // Without an entry, or one that cannot be read, nothing is written: a bare version would not make an
    // entry the desktop can use.
    void set_uninstall_display_version(const std::string& version) override;

  private:
    std::filesystem::path entry_;
};

}  // namespace mv::platform
