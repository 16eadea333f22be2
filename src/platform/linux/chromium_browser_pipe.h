#pragma once
// What the host's objects need of the running browser: a way to send it commands, which browser it is now
// (the answers of one that went are dropped), whether the program quits, and its process. Only the host
// starts and stops the browser.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/devtools_calls.h"

namespace mv::platform::chromium {

using json = nlohmann::json;

class BrowserPipe {
  public:
    virtual ~BrowserPipe() = default;

    // A command to the running browser; none without one.
    virtual void call(const std::string& method, const json& params, const std::string& session = {},
                      DevToolsAnswer done = {}, const Base64Param* extra = nullptr) = 0;
    virtual std::uint64_t generation() const = 0;
    virtual bool quitting() const = 0;
    // The browser's process id while it runs.
    virtual std::optional<pid_t> pid() const = 0;
    // The browser is as good as gone (`why`): it starts again, unless it failed too often.
    virtual void on_closed(const std::string& why) = 0;
};

}  // namespace mv::platform::chromium
