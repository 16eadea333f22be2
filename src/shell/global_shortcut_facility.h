#pragma once
// The page's global shortcuts: it registers accelerators with a channel, and every press and release of
// one reaches that channel as {shortcut, state: "Pressed" | "Released"}.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/result.h"
#include "platform/global_shortcuts.h"
#include "shell/command_request.h"
#include "shell/page_bridge.h"

namespace mv::shell {

class GlobalShortcutFacility {
  public:
    // `grabber` is the system's grabber, or the reason there is none (then every register fails with it).
    explicit GlobalShortcutFacility(Result<std::unique_ptr<platform::KeyGrabber>> grabber);

    // {shortcuts: [accelerator], handler: channel}. All accelerators are read before any is taken; when
    // one cannot be taken, those this call took are given back. An accelerator this program holds already
    // keeps its key and sends to the new channel from then on.
    CommandAnswer register_shortcuts(const CommandRequest& request);
    // {shortcuts: [accelerator]}; an accelerator that is not registered is no failure.
    CommandAnswer unregister_shortcuts(const CommandRequest& request);
    // {shortcut} → whether this program holds it.
    CommandAnswer is_registered(const CommandRequest& request);

  private:
    using ChordKey = std::pair<std::uint8_t, std::string>;
    platform::KeyGrabber* grabber_ = nullptr;
    std::unique_ptr<platform::KeyGrabber> owned_;
    std::string unavailable_;
    std::map<ChordKey, std::string> registered_;  // the chord to the text it was registered with
};

void register_global_shortcut_facility(PageBridge& bridge, GlobalShortcutFacility& facility);

}  // namespace mv::shell
