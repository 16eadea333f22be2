#pragma once
// One command call as the page bridge hands it to the dispatcher, and the one answer it gets back.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/channel.h"
#include "common/result.h"

namespace mv::shell {

using Bytes = std::vector<std::uint8_t>;

// The raw bytes of an answer (a clip's file) or of a request body (a delta patch).
struct RawBytes {
    Bytes bytes;
};

// A JSON value, raw bytes, or an error text.
using CommandAnswer = std::variant<nlohmann::ordered_json, RawBytes, Error>;

inline CommandAnswer answer_null() {
    return nlohmann::ordered_json(nullptr);
}
inline CommandAnswer answer_error(std::string text) {
    return Error{std::move(text)};
}
template <class T>
CommandAnswer answer_failure(const Result<T>& failed) {
    return Error{failed.error()};
}

struct CommandRequest {
    std::string name;
    // The argument object (any JSON value the page sent), or the raw body.
    std::variant<nlohmann::ordered_json, RawBytes> payload = nlohmann::ordered_json::object();
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    // Opens the page's channel with the id the page passed as `{"__mvChannel": id}`. Null when the caller
    // offers no channels (then no channel argument can be read).
    std::function<ChannelPtr(std::uint64_t id)> open_channel;

    bool has_raw_payload() const { return std::holds_alternative<RawBytes>(payload); }
};

// The answer handle of one request: the bridge sends the answer it is given back to the page. Callable
// from any thread; used exactly once.
class Reply {
  public:
    using Sink = std::function<void(CommandAnswer)>;
    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    Reply(Reply&&) = default;
    Reply& operator=(Reply&&) = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void send(CommandAnswer answer) {
        if (!sink_) return;
        Sink sink = std::move(sink_);
        sink_ = nullptr;
        sink(std::move(answer));
    }
    bool sent() const { return !sink_; }

  private:
    Sink sink_;
};

}  // namespace mv::shell
