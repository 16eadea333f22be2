#pragma once
// The tray icon as a StatusNotifierItem with a dbusmenu on the session bus: a left click activates the
// item (the shell shows its window), a right click opens the menu the host draws from our layout.
#include "platform/tray.h"

namespace mv::platform {

// Exports the item on the session bus and registers it with the watcher, now or when one appears. Fails
// only when the item cannot be put on the bus.
Result<std::unique_ptr<TrayIcon>> create_sni_tray(TrayOptions options, TrayHandlers handlers);

}  // namespace mv::platform
