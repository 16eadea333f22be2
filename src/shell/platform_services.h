#pragma once
// The system facilities the command groups work on, chosen once by the composition root (the Linux
// backends) or by a test (the fakes), and handed to every group that needs them.
#include <memory>

#include "platform/clip_files_reveal.h"
#include "platform/displays.h"
#include "platform/gpu_scheduling_query.h"
#include "platform/idle.h"
#include "platform/power.h"
#include "platform/priority.h"
#include "platform/process_table.h"
#include "shell/app_audio.h"

namespace mv::shell {

struct PlatformServices {
    std::shared_ptr<platform::DesktopWindows> desktop;
    std::shared_ptr<platform::ProcessTable> processes;
    // The request lives as long as the services, so it ends with the program.
    std::shared_ptr<platform::AwakeRequest> awake;
    std::shared_ptr<platform::IdleClock> idle;
    std::shared_ptr<platform::ProcessPriority> priority;
    std::shared_ptr<platform::GpuSchedulingQuery> gpu_scheduling;
    std::shared_ptr<platform::FileReveal> file_reveal;
    LoopbackStart loopback_capture;
};

// This system's own backends: the desktop, /proc, the session bus and the sound server.
PlatformServices make_platform_services();

}  // namespace mv::shell
