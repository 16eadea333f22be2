/*
 * Lets the page read and change the local settings. Both handlers load the settings afresh on
 * every call, so no copy is shared between them.
 */
#include "shell/settings_commands.h"

#include "log/app_log.h"
#include "shell/command_args.h"
#include "shell/local_settings.h"

namespace mv::shell {

void register_settings_commands(Dispatcher& dispatcher) {
    dispatcher.add_sync("get_local_settings", [](const CommandRequest&) -> CommandAnswer {
        return nlohmann::ordered_json{{"hardwareAcceleration", load_local_settings().hardwareAcceleration}};
    });
    dispatcher.add_sync("set_hardware_acceleration", [](const CommandRequest& request) -> CommandAnswer {
        auto enabled = ArgReader(request).required<bool>("enabled");
        if (!enabled) return answer_failure(enabled);
        // The settings are loaded, changed in one field and saved whole, so whatever else they
        // hold is written back as it was loaded.
        LocalSettings settings = load_local_settings();
        settings.hardwareAcceleration = *enabled;
        if (Status saved = save_local_settings(settings); !saved) return answer_error(saved.error());
        // Logged once the file holds the change, so the log never records a change that did not happen.
        append_log_line("info", "ajustes",
                        std::string("aceleração de vídeo: ") + (*enabled ? "ligada" : "desligada"));
        return answer_null();
    });
}

}  // namespace mv::shell
