#pragma once
// An IPC channel that the page passed as a command argument: results that arrive over time go through it,
// in order. Sending answers false when the page can no longer be reached; callers decide whether that
// matters.
#include <cstdint>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

namespace mv {

class Channel {
  public:
    virtual ~Channel() = default;
    virtual bool send_json(const nlohmann::ordered_json& message) = 0;
    virtual bool send_bytes(std::span<const std::uint8_t> bytes) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace mv
