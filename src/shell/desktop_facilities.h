#pragma once
// The facility commands of the desktop session: opening addresses, notifications, start at logon,
// restarting the program and deep links.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop_notifier.h"
#include "shell/page_bridge.h"

namespace mv::shell {

inline constexpr char kAutostartEntryName[] = "mirevalta.desktop";
inline constexpr char kSchemeHandlerEntryName[] = "mirevalta-url-handler.desktop";

// The current deep link: the one the program was started with, replaced by each second start's link.
class DeepLinks {
  public:
    explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
    const std::vector<std::string>& schemes() const { return schemes_; }
    // Takes the link of a start's arguments; answers it when there was one.
    std::optional<std::string> offer(const std::vector<std::string>& args);
    const std::optional<std::string>& current() const { return current_; }

  private:
    std::vector<std::string> schemes_;
    std::optional<std::string> current_;
};

struct DesktopFacilityInputs {
    std::filesystem::path executable;  // as read at start
    std::vector<std::string> args;     // of this start
    DeepLinks& links;
    // Ends the program as a quit does and then starts it again with these arguments (argument 0 included).
    std::function<void(std::vector<std::string> args)> restart;
    platform::DesktopNotifier& notifier;
};

void register_desktop_facilities(PageBridge& bridge, const DesktopFacilityInputs& in);

// Registers the program as the handler of a link scheme for this user.
Status register_deep_link_scheme(const std::filesystem::path& executable, const std::string& scheme);

// The arguments of a restart: this start's, without the switch that only a rollback gives.
std::vector<std::string> restart_arguments(const std::vector<std::string>& args);

}  // namespace mv::shell
