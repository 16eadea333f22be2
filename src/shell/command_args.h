#pragma once
// Reads a command's arguments by key, one at a time, with the shell's standard argument error:
// "invalid args `{key}` for command `{name}`: {reason}". A reason never quotes the value the page sent,
// so no secret can come back in an error text or reach a log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/channel.h"
#include "common/json_kind.h"
#include "common/result.h"
#include "shell/command_request.h"

namespace mv::shell {

class ArgReader {
  public:
    explicit ArgReader(const CommandRequest& request) : request_(request) {}

    // A required argument: missing (key absent) and wrong-typed values are argument errors.
    template <class T>
    Result<T> required(std::string_view key) const;

    // An optional argument: absent or null is nothing.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const;

    // A channel the page passed as `{"__mvChannel": id}`.
    Result<ChannelPtr> channel(std::string_view key) const;

    // The raw JSON value of a required key, for records that their own readers take apart.
    Result<nlohmann::ordered_json> value(std::string_view key) const;

    // The argument error for `key` with `reason`.
    Error error(std::string_view key, std::string_view reason) const;

  private:
    // The value under `key`, null when absent; an argument error for a raw payload.
    Result<const nlohmann::ordered_json*> lookup(std::string_view key) const;

    const CommandRequest& request_;
};

// "invalid args `{key}` for command `{command}`: {reason}".
std::string argument_error_text(std::string_view key, std::string_view command, std::string_view reason);

template <class T>
Result<T> ArgReader::required(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return Error{found.error()};
    if (*found == nullptr) {
        return error(key, "command " + request_.name + " missing required key " + std::string(key));
    }
    if (auto reason = json_mismatch<T>(**found)) return error(key, *reason);
    return (*found)->template get<T>();
}

template <class T>
Result<std::optional<T>> ArgReader::optional(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return Error{found.error()};
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    if (auto reason = json_mismatch<T>(**found)) return error(key, *reason);
    return std::optional<T>((*found)->template get<T>());
}

}  // namespace mv::shell
