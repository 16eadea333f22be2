#pragma once
// The tray icon's menu and what each choice does: "open" and "quit" are handled here, every other item
// goes to the page as the event "tray-action" with the item's id.
#include <string>
#include <vector>

#include "platform/tray.h"

namespace mv::shell {

inline constexpr char kTrayActionEvent[] = "tray-action";

// The ten entries in their order (two of them separators).
std::vector<platform::TrayMenuEntry> tray_menu_entries();

enum class TrayChoice { ShowMainWindow, Quit, SendToPage };

TrayChoice tray_choice(const std::string& item_id);

}  // namespace mv::shell
