/*
 * Binds four command names to the system facilities. Each handler captures shared ownership of
 * just the backends it uses, so `backends` itself may go away after registration. Handlers with an
 * argument read it first and answer the failure before touching the system.
 */
#include "shell/power_commands.h"

#include <memory>

#include "platform/process_table.h"
#include "shell/command_args.h"
#include "shell/gpu_scheduling.h"
#include "shell/idle.h"
#include "shell/power.h"
#include "shell/priority.h"

namespace mv::shell {

void register_power_commands(Dispatcher& dispatcher, const PlatformServices& backends) {
    // The request lives as long as the dispatcher, so it ends with the program.
    std::shared_ptr<platform::AwakeRequest> awake = backends.awake;
    dispatcher.add_sync("keep_awake", [awake](const CommandRequest& request) -> CommandAnswer {
        auto on = ArgReader(request).required<bool>("on");
        if (!on) return answer_failure(on);
        keep_awake(*on, *awake);
        return answer_null();
    });
    std::shared_ptr<platform::IdleClock> clock = backends.idle;
    dispatcher.add_sync("system_idle_ms",
                        [clock](const CommandRequest&) -> CommandAnswer { return system_idle_ms(*clock); });
    // This command needs two backends: the table finds the program's processes, and the priority
    // backend opens and changes them.
    std::shared_ptr<platform::ProcessTable> table = backends.processes;
    std::shared_ptr<platform::ProcessPriority> priority = backends.priority;
    dispatcher.add_sync("media_boost", [table, priority](const CommandRequest& request) -> CommandAnswer {
        auto level = ArgReader(request).required<std::uint8_t>("level");
        // A missing or unreadable level ends here, so no process is changed on a bad request.
        if (!level) return answer_failure(level);
        return media_boost(*level, *table, *priority);
    });
    std::shared_ptr<platform::GpuSchedulingQuery> gpu = backends.gpu_scheduling;
    dispatcher.add_sync("gpu_scheduling",
                        [gpu](const CommandRequest&) -> CommandAnswer { return gpu_scheduling(*gpu); });
}

}  // namespace mv::shell
