/*
 * Finds a command's arguments in its JSON payload and gives failures one common wording. The
 * readers all go through `lookup`, which keeps a raw-bytes payload (an error) apart from an absent
 * key (a null pointer), so each reader decides what absence means.
 */
#include "shell/command_args.h"

namespace mv::shell {

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

Error ArgReader::error(std::string_view key, std::string_view reason) const {
    return Error{argument_error_text(key, request_.name, reason)};
}

Result<const nlohmann::ordered_json*> ArgReader::lookup(std::string_view key) const {
    if (request_.has_raw_payload()) {
        return error(key, "command " + request_.name + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
    }
    const auto& args = std::get<nlohmann::ordered_json>(request_.payload);
    // JSON that is no object, such as an array, counts as having no keys: a required argument is
    // then reported missing and an optional one reads as nothing.
    if (!args.is_object()) return static_cast<const nlohmann::ordered_json*>(nullptr);
    const auto it = args.find(key);
    if (it == args.end()) return static_cast<const nlohmann::ordered_json*>(nullptr);
    // Points into the request's own payload, so it is valid only while that request lives
    // unchanged.
    return &*it;
}

Result<nlohmann::ordered_json> ArgReader::value(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return Error{found.error()};
    if (*found == nullptr) {
        return error(key, "command " + request_.name + " missing required key " + std::string(key));
    }
    return **found;
}

Result<ChannelPtr> ArgReader::channel(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return Error{found.error()};
    if (*found == nullptr) {
        return error(key, "command " + request_.name + " missing required key " + std::string(key));
    }
    const nlohmann::ordered_json& v = **found;
    // `{"__mvChannel": 7}` yields id 7; a second member or another shape ends at `end()` and is
    // refused.
    const auto id = v.is_object() && v.size() == 1 ? v.find("__mvChannel") : v.end();
    if (id == v.end() || json_mismatch<std::uint64_t>(*id))
        return error(key, invalid_type_reason(v, "a channel"));
    ChannelPtr channel = request_.open_channel ? request_.open_channel(id->get<std::uint64_t>()) : nullptr;
    if (!channel) return error(key, "no channel with this id");
    return channel;
}

}  // namespace mv::shell
