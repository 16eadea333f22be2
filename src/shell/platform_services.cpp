/*
 * Fills one bundle with a newly made backend for each system facility.
 */
#include "shell/platform_services.h"

#include "media/loopback_capture.h"

namespace mv::shell {

PlatformServices make_platform_services() {
    PlatformServices services;
    services.desktop = platform::make_desktop_windows();
    services.processes = platform::make_process_table();
    services.awake = platform::make_awake_request();
    services.idle = platform::make_idle_clock();
    services.priority = platform::make_process_priority();
    services.gpu_scheduling = platform::make_gpu_scheduling_query();
    services.file_reveal = platform::make_file_reveal();
    // Stores the function itself without calling it, so no capture begins until a holder of the
    // services invokes it.
    services.loopback_capture = media::start_loopback_capture;
    return services;
}

}  // namespace mv::shell
