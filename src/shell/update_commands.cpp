#include "shell/update_commands.h"

#include "selfupdate/healthy_mark.h"

namespace mv::shell {

void register_update_commands(Dispatcher& dispatcher, Result<std::filesystem::path> running) {
    // Neither reads an argument: the request is handed over whole and left alone.
    dispatcher.add_sync("mark_healthy",
                        [running = std::move(running)](const CommandRequest&) -> CommandAnswer {
                            selfupdate::mark_healthy(running);
                            return answer_null();
                        });
    dispatcher.add_sync("current_version_info", [](const CommandRequest&) -> CommandAnswer {
        return selfupdate::current_version_info();
    });
}

}  // namespace mv::shell
