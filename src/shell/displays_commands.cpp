/*
 * Registers four sync commands, each of which asks the desktop or the process table when it is
 * called and answers with the result as JSON.
 */
#include "shell/displays_commands.h"

#include <memory>

#include "platform/displays.h"
#include "platform/process_table.h"
#include "shell/displays.h"
#include "shell/game.h"

namespace mv::shell {

void register_displays_commands(Dispatcher& dispatcher, const PlatformServices& backends) {
    // The bodies capture copies of these shared pointers, so both services live as long as the
    // registered commands, whatever happens to `backends`.
    std::shared_ptr<platform::DesktopWindows> desktop = backends.desktop;
    std::shared_ptr<platform::ProcessTable> table = backends.processes;
    dispatcher.add_sync("native_monitors", [desktop](const CommandRequest&) {
        return CommandAnswer{to_json(native_monitors(*desktop))};
    });
    dispatcher.add_sync("native_windows", [desktop, table](const CommandRequest&) {
        return CommandAnswer{to_json(native_windows(*desktop, *table))};
    });
    dispatcher.add_sync("running_game", [table](const CommandRequest&) -> CommandAnswer {
        const auto game = running_game(*table);
        // JSON null tells the page that no known game is running.
        return game ? nlohmann::ordered_json(*game) : nlohmann::ordered_json(nullptr);
    });
    dispatcher.add_sync("game_monitor", [desktop, table](const CommandRequest&) {
        return CommandAnswer{to_json(game_monitor(*table, *desktop))};
    });
}

}  // namespace mv::shell
