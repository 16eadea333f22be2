#pragma once
// The Linux capture's monitor: where output `outputIndex` lies on the X screen, from the desktop's list of
// monitors (XRandR), on the display named by DISPLAY.
#include "platform/displays.h"
#include "stream/stream_engine.h"

namespace mv::stream {

// A query over `windows`, which must outlive it.
X11MonitorQuery x11_monitor_query(platform::DesktopWindows& windows);

}  // namespace mv::stream
