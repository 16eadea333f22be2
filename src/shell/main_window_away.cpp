#include "shell/main_window_away.h"

#include "log/app_log.h"
#include "platform/main_thread.h"
#include "shell/main_window.h"

namespace mv::shell {

namespace {

void log_no_tray() {
    append_log_line("info", "app", "sem bandeja do sistema: a janela fica minimizada na barra de tarefas");
}

}  // namespace

void MainWindowAway::set_tray_host(bool present) {
    if (present == tray_host_) return;
    tray_host_ = present;
    platform::WebWindow* main = host_.find_window(kMainLabel);
    if (present) {
        // At logon the program can start before the desktop's panel: once the panel is there, the start
        // stays in the tray as it was meant to.
        if (minimized_at_logon_ && main != nullptr && main->is_minimized()) {
            main->hide();
            append_log_line("info", "app", "aberto com o Windows: fica na bandeja");
        }
        minimized_at_logon_ = false;
        return;
    }
    if (main == nullptr || main->is_visible()) return;
    log_no_tray();
    minimize_when_ready(generation_, attempts_);
}

bool MainWindowAway::on_close_requested() {
    platform::WebWindow* main = host_.find_window(kMainLabel);
    if (main == nullptr) return false;
    if (tray_host_)
        main->hide();
    else
        main->minimize();
    return true;
}

void MainWindowAway::started_minimized() {
    if (tray_host_) return;
    minimized_at_logon_ = true;
    log_no_tray();
    minimize_when_ready(generation_, attempts_);
}

void MainWindowAway::show() {
    ++generation_;
    minimized_at_logon_ = false;
    show_main_window(host_);
}

void MainWindowAway::minimize_when_ready(unsigned generation, int attempts) {
    platform::WebWindow* main = host_.find_window(kMainLabel);
    // Ends once minimised, once shown by the user, or once hidden again into a tray host that came back.
    if (main == nullptr || generation != generation_ || (tray_host_ && !main->is_visible()) ||
        main->is_minimized() || attempts <= 0)
        return;
    // Mapped once: mapping it again on a later try would bring back a window the desktop has just
    // minimised, while the browser's answer to the earlier minimise is still on its way.
    if (!main->is_visible()) main->show();
    main->minimize();
    if (main->is_minimized()) return;
    platform::post_to_main_thread_after(kRetry, [self = std::weak_ptr(self_), generation, attempts] {
        if (const auto alive = self.lock()) (*alive)->minimize_when_ready(generation, attempts - 1);
    });
}

}  // namespace mv::shell
