#pragma once
// The program's icon in the notification area, with its menu.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/icon.h"

namespace mv::platform {

struct TrayMenuEntry {
    std::string id;  // empty for a separator
    std::string text;
    bool separator() const { return id.empty(); }
};

enum class TrayIconEvent {
    LeftClickUp,  // the left button released over the icon
    OtherClick,
};

struct TrayOptions {
    std::string id;
    std::string tooltip;
    RgbaImage icon;
    std::vector<TrayMenuEntry> menu;
};

struct TrayHandlers {
    std::function<void(const std::string& item_id)> on_menu_item;
    std::function<void(TrayIconEvent)> on_icon_event;
    // The desktop's tray host (what draws the icon) came or went.
    std::function<void(bool present)> on_host_changed;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    // Whether a host draws the icon now: without one the icon is nowhere on the screen.
    virtual bool host_present() const = 0;
};

}  // namespace mv::platform
