#pragma once
// The bookkeeping of a DevTools client: each command gets the next id, and the answer that carries that id
// settles it; a message without an id is an event of the browser or of one of its sessions.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mv::platform {

using DevToolsAnswer = std::function<void(Result<nlohmann::json>)>;

struct DevToolsEvent {
    std::string method;
    nlohmann::json params;
    std::string session_id;  // empty: the browser's own
};

// A parameter whose value is the base64 of many bytes (an asset's body), written straight into the command's
// text: through a JSON tree it was copied three times and checked byte by byte as UTF-8, which took longer
// than the browser took to read it. `name` is a plain identifier (it is not escaped).
struct Base64Param {
    std::string_view name;
    std::string_view bytes;
};

// The text of one command: {"id","method","params"[,"sessionId"]}, with `extra` as the last of the params
// when given.
std::string devtools_command_text(std::uint64_t id, const std::string& method, const nlohmann::json& params,
                                  const std::string& session_id, const Base64Param* extra = nullptr);

class PendingCalls {
  public:
    // Keeps `done` and answers the id its command must carry.
    std::uint64_t add(DevToolsAnswer done);
    // An answer settles its call (result, or the browser's error message) and answers nothing; an event is
    // answered for delivery. A message that is neither, or an answer to no call, is dropped.
    std::optional<DevToolsEvent> take(const nlohmann::json& message);
    // Settles every call still waiting with `error` (the browser has gone); later answers find nothing.
    void fail_all(const std::string& error);
    std::size_t waiting() const { return calls_.size(); }

  private:
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, DevToolsAnswer> calls_;
};

}  // namespace mv::platform
