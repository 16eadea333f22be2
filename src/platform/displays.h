#pragma once
// The monitors of the desktop and its top-level windows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mv::platform {

struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// One monitor, numbered in the system's order of its monitors from 0. A monitor whose description
// cannot be read is left out but uses up its number.
struct DisplayOutput {
    std::uint32_t index = 0;
    std::string device_name;
    ScreenRect desktop;
};

// What the desktop tells about one top-level window.
struct WindowFacts {
    std::int64_t id = 0;
    bool visible = false;
    bool minimised = false;
    bool tool = false;     // kept out of task bars and window switchers
    bool cloaked = false;  // kept out of sight by the desktop (another workspace)
    std::string title;     // UTF-8, whole
    std::optional<std::uint32_t> pid;
    std::optional<ScreenRect> frame;  // the outer frame in desktop coordinates
};

class DesktopWindows {
  public:
    virtual ~DesktopWindows() = default;
    // Empty when the display cannot be reached.
    virtual std::vector<DisplayOutput> outputs() = 0;
    // Every top-level window, the topmost first.
    virtual std::vector<WindowFacts> top_level_windows() = 0;
    // The owner process of the window with this id; nothing when there is no such window or no owner.
    virtual std::optional<std::uint32_t> window_pid(std::int64_t id) = 0;
};

std::unique_ptr<DesktopWindows> make_desktop_windows();

}  // namespace mv::platform
