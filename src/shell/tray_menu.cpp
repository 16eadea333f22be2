/*
 * Supplies the tray menu's entries and sorts a chosen id into a window, quit or page action.
 */
#include "shell/tray_menu.h"

namespace mv::shell {

std::vector<platform::TrayMenuEntry> tray_menu_entries() {
    return {
        {"open", "Abrir Mirevalta"},
        {"", ""},
        {"status:available", "\U0001F7E2 Disponível"},
        {"status:playing", "\U0001F3AE Jogando"},
        {"status:dnd", "\u26D4 Não perturbe"},
        {"status:away", "\U0001F319 Ausente"},
        {"", ""},
        {"voice:mute", "Mutar/desmutar microfone"},
        {"voice:leave", "Sair da sala de voz"},
        {"quit", "Sair"},
    };
}

// Only two ids are matched, so a new entry for the page needs no change here: "voice:mute" falls
// through to SendToPage.
TrayChoice tray_choice(const std::string& item_id) {
    if (item_id == "open") return TrayChoice::ShowMainWindow;
    if (item_id == "quit") return TrayChoice::Quit;
    return TrayChoice::SendToPage;
}

}  // namespace mv::shell
