#pragma once
// The native side of the page bridge: serves the program's own pages from the asset source, and turns the
// main window's command requests into calls of the facilities or of the program's own dispatcher, after the
// invocation key and the access control.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "manifest/access_control.h"
#include "manifest/asset_source.h"
#include "manifest/permission_set.h"
#include "platform/web_window.h"
#include "shell/dispatcher.h"
#include "shell/page_channels.h"

namespace mv::shell {

// Who sent a facility command: the window of the page, for the commands that act on it.
struct FacilityCaller {
    std::string window_label;
    // The grants the access control found for the request (a scoped command reads its scope through them).
    manifest::Grants grants;
};

// A facility command ("plugin:{family}|{command}"); runs on the main thread and answers at once.
using FacilityCommand = std::function<CommandAnswer(const CommandRequest&, const FacilityCaller&)>;
// A facility command that answers later, from any thread, through its reply (network work).
using AsyncFacilityCommand = std::function<void(const CommandRequest&, const FacilityCaller&, Reply)>;

class PageBridge {
  public:
    // Every request is judged against `permissions`, which outlives the bridge.
    PageBridge(platform::WebHost& host, Dispatcher& dispatcher, const manifest::AssetSource& assets,
               const manifest::PermissionSet& permissions);

    const manifest::PermissionSet& permissions() const { return permissions_; }

    const std::string& invocation_key() const { return key_; }
    // The init script of the main window's page.
    std::string init_script() const;

    // Registers a facility command by its full key; a granted key without a command answers that it is
    // not available.
    void add_facility(std::string key, FacilityCommand command);
    void add_async_facility(std::string key, AsyncFacilityCommand command);

    // The scheme handler: pages and command requests.
    void handle(platform::WebRequest request, platform::WebResponder respond);
    // The command request's head, before its body arrives: the key, the method and the access control, as
    // `handle` judges them.
    platform::HeadVerdict check_head(const platform::WebRequest& head) const;

    // Sends an application event to the main window's page (the only page that carries the bridge).
    void emit_event(const std::string& event, const nlohmann::ordered_json& payload);

  private:
    void handle_command(std::string name, platform::WebRequest request, platform::WebResponder respond);
    void serve_asset(const platform::WebRequest& request, const platform::WebResponder& respond);
    ChannelPtr open_channel(const std::string& window_label, std::uint64_t id);

    platform::WebHost& host_;
    Dispatcher& dispatcher_;
    const manifest::AssetSource& assets_;
    const manifest::PermissionSet& permissions_;
    std::string key_;
    PageChannels channels_;
    std::map<std::string, FacilityCommand, std::less<>> facilities_;
    std::map<std::string, AsyncFacilityCommand, std::less<>> async_facilities_;
};

}  // namespace mv::shell
