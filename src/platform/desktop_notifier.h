#pragma once
// Desktop notifications of the session (org.freedesktop.Notifications). The notification server may answer
// slowly or not at all: nothing here waits for it.
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace mv::platform {

class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    // Sends a notification and returns at once. `summary` is shown as plain text; `body` is plain text too,
    // escaped for the server when it reads markup there. `done` runs on the main thread once the server
    // has answered or the call has failed; it does not run when the notifier ends first.
    virtual void notify(const std::string& summary, const std::string& body,
                        std::function<void(Status)> done) = 0;
};

// Notifications in the name of `app_name`, over the session bus's one connection of this process.
std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::string app_name);

}  // namespace mv::platform
