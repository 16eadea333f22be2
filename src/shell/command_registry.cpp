/*
 * Adds the command groups to one dispatcher, handing each the services it takes. Groups that
 * depend on optional services are left out when those pointers are null.
 */
#include "shell/command_registry.h"

#include "shell/app_audio_commands.h"
#include "shell/clip_files_commands.h"
#include "shell/displays_commands.h"
#include "shell/log_commands.h"
#include "shell/power_commands.h"
#include "shell/secret_commands.h"
#include "shell/settings_commands.h"
#include "shell/stream_commands.h"
#include "shell/update_commands.h"

namespace mv::shell {

void register_all_commands(Dispatcher& dispatcher, const CommandServices& services) {
    register_log_commands(dispatcher);
    register_update_commands(dispatcher, services.process.image);
    // Both pointers are dereferenced below, so having just one of them leaves the delta update
    // command unregistered.
    if (services.manifest != nullptr && services.registry != nullptr) {
        register_delta_update_command(dispatcher, services.process.executable, *services.manifest,
                                      *services.registry);
    }
    register_power_commands(dispatcher, services.platform);
    register_displays_commands(dispatcher, services.platform);
    register_clip_files_commands(dispatcher, services.platform);
    register_app_audio_commands(dispatcher, services.platform);
    if (services.stream != nullptr) register_stream_commands(dispatcher, *services.stream);
    register_settings_commands(dispatcher);
    // The store is passed by reference from the caller's services, so it has to outlive the
    // dispatcher's use of the secret commands.
    register_secret_commands(dispatcher, services.secrets);
}

}  // namespace mv::shell
