#pragma once
// A desktop with the monitors and windows a test put on it.
#include <map>

#include "platform/displays.h"

namespace mv::platform {

class FakeDesktopWindows final : public DesktopWindows {
  public:
    std::vector<DisplayOutput> outputs() override { return monitors; }
    std::vector<WindowFacts> top_level_windows() override {
        ++enumerations;
        return windows;
    }
    std::optional<std::uint32_t> window_pid(std::int64_t id) override {
        const auto it = owners.find(id);
        if (it == owners.end()) return std::nullopt;
        return it->second;
    }

    std::vector<DisplayOutput> monitors;
    std::vector<WindowFacts> windows;
    std::map<std::int64_t, std::uint32_t> owners;
    int enumerations = 0;
};

}  // namespace mv::platform
