#pragma once
// Where the main window goes when it is put away (closed, or a start at logon): into the tray where the
// desktop has a tray host that draws the icon and brings the window back; minimised to the taskbar where it
// has none, since a hidden window would then be out of the user's reach until the program is started again.
#include <chrono>
#include <memory>

#include "platform/web_window.h"

namespace mv::shell {

class MainWindowAway {
  public:
    static constexpr std::chrono::milliseconds kRetry{100};
    static constexpr std::chrono::milliseconds kGiveUpAfter{30'000};

    // A window the browser has not made yet cannot be minimised; it is asked again for `give_up_after`
    // (a start at logon can be slow; a display without a window manager never minimises).
    explicit MainWindowAway(platform::WebHost& host, std::chrono::milliseconds give_up_after = kGiveUpAfter)
        : host_(host), attempts_(static_cast<int>(give_up_after / kRetry)) {}
    MainWindowAway(const MainWindowAway&) = delete;
    MainWindowAway& operator=(const MainWindowAway&) = delete;

    bool tray_host() const { return tray_host_; }
    // The tray host came or went; once it is gone, a hidden window comes back minimised, and when one
    // comes, a window that a start at logon minimised for want of it goes into the tray.
    void set_tray_host(bool present);
    // A close request of the main window: put away instead (answers true: the close is cancelled).
    bool on_close_requested();
    // A start at logon, whose window was made hidden: it stays so only where the tray can show it.
    void started_minimized();
    // The user asked for the window (the tray, a second start): shown, and no minimise still being asked
    // for takes it away again.
    void show();

  private:
    void minimize_when_ready(unsigned generation, int attempts);

    platform::WebHost& host_;
    int attempts_;
    bool tray_host_ = false;
    unsigned generation_ = 0;          // a show ends the asking that began before it
    bool minimized_at_logon_ = false;  // until the user shows the window
    // Retries that are still to come hold it weakly: they do nothing once this is gone.
    std::shared_ptr<MainWindowAway*> self_ = std::make_shared<MainWindowAway*>(this);
};

}  // namespace mv::shell
