#include "shell/command_registry.h"

#include "shell/log_commands.h"
#include "shell/stream_commands.h"
#include "shell/secret_commands.h"
#include "shell/settings_commands.h"
#include "shell/update_commands.h"

namespace mv::shell {

void register_all_commands(Dispatcher& dispatcher, const CommandServices& services) {
    register_log_commands(dispatcher);
    register_update_commands(dispatcher, services.process.executable);
    if (services.stream != nullptr) register_stream_commands(dispatcher, *services.stream);
    register_settings_commands(dispatcher);
    register_secret_commands(dispatcher, services.secrets);
}

}  // namespace mv::shell
