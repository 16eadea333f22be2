/*
 * Registers the engine status and sound capture commands with the dispatcher. The handlers read
 * their arguments from the request, call the functions that do the work and wrap the result or
 * failure as an answer.
 */
#include "shell/app_audio_commands.h"

#include <memory>

#include "platform/process_table.h"
#include "shell/app_audio.h"
#include "shell/command_args.h"
#include "shell/displays_commands.h"
#include "shell/engine_status.h"

namespace mv::shell {

void register_app_audio_commands(Dispatcher& dispatcher, const PlatformServices& backends) {
    dispatcher.add_sync("engine_status",
                        [](const CommandRequest&) { return CommandAnswer{to_json(engine_status())}; });
    // The start handler keeps this shared pointer, so the object outlives this call;
    // AppAudioFacilities holds only a reference to it.
    std::shared_ptr<platform::DesktopWindows> desktop = backends.desktop;
    // Read once at registration, so backends.processes must be set by then.
    const std::uint32_t own_pid = backends.processes->own_pid();
    dispatcher.add_sync("app_audio_start",
                        [desktop, own_pid,
                         start = backends.loopback_capture](const CommandRequest& request) -> CommandAnswer {
                            const ArgReader args(request);
                            auto title = args.optional<std::string>("windowTitle");
                            // This catches an argument that could not be read. A title that is
                            // merely absent is a success holding an empty optional, and the
                            // capture then runs in "system" mode.
                            if (!title) return answer_failure(title);
                            auto on_data = args.channel("onData");
                            if (!on_data) return answer_failure(on_data);
                            AppAudioFacilities facilities{*desktop, own_pid, start};
                            auto mode = app_audio_start(*title, std::move(*on_data), facilities);
                            if (!mode) return answer_failure(mode);
                            return nlohmann::ordered_json(*mode);
                        });
    dispatcher.add_sync("app_audio_stop", [](const CommandRequest&) {
        app_audio_stop();
        return answer_null();
    });
}

}  // namespace mv::shell
