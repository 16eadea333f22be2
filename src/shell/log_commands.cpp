/*
 * Adds two synchronous commands to the dispatcher: one writes an entry to the program's log, the
 * other answers with what the log reader returns for the page's `maxBytes`.
 */
#include "shell/log_commands.h"

#include "log/app_log.h"
#include "shell/command_args.h"

namespace mv::shell {

void register_log_commands(Dispatcher& dispatcher) {
    dispatcher.add_sync("app_log", [](const CommandRequest& request) -> CommandAnswer {
        const ArgReader args(request);
        auto level = args.required<std::string>("level");
        // The arguments are read in turn, and the first bad one ends the command before anything
        // is logged.
        if (!level) return answer_failure(level);
        auto source = args.required<std::string>("source");
        if (!source) return answer_failure(source);
        auto text = args.required<std::string>("text");
        if (!text) return answer_failure(text);
        app_log(*level, *source, *text);
        return answer_null();
    });
    dispatcher.add_sync("read_app_log", [](const CommandRequest& request) -> CommandAnswer {
        auto max_bytes = ArgReader(request).optional<std::uint64_t>("maxBytes");
        if (!max_bytes) return answer_failure(max_bytes);
        return nlohmann::ordered_json(read_app_log(*max_bytes));
    });
}

}  // namespace mv::shell
