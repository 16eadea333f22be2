#pragma once
// One running instance per user: the first start listens on a Unix socket in a private folder; a later
// start hands its message to it and ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace mv::platform {

class InstanceListener {
  public:
    virtual ~InstanceListener() = default;
};

struct InstanceClaim {
    // Set when this process is the running instance; null when the message went to the running one.
    std::unique_ptr<InstanceListener> listener;
    // Set when an instance runs but did not take the message in time: this start neither becomes the
    // running one nor may end as if its arguments had arrived.
    std::string refused;
};

// The socket's path: "$XDG_RUNTIME_DIR/mirevalta/instance.sock", else a folder of our own under the
// temporary folder, else (that name is held by someone else) "<local app data>/Mirevalta/instance"; the
// folder is made with mode 0700 and must be ours.
Result<std::filesystem::path> instance_socket_path();

// Hands `message` to the running instance, or becomes it: then each message of a later start (from a
// process of the same user only) reaches `on_message` on the main thread.
Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket, const std::string& message,
                                            std::function<void(std::string message)> on_message);

}  // namespace mv::platform
