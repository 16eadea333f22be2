/*
 * Turns commands into JSON text and pairs each answer with the callback waiting for it. An id from
 * `add` goes into the command's text; when a message with that id comes back, `take` removes the
 * callback and runs it, while messages without an id come out as events. `fail_all` settles what
 * is left. The pending map is the only shared state and has no lock here, so callers must keep to
 * one thread.
 */
#include "platform/linux/devtools_calls.h"

#include <sodium.h>

namespace mv::platform {

std::string devtools_command_text(std::uint64_t id, const std::string& method, const nlohmann::json& params,
                                  const std::string& session_id, const Base64Param* extra) {
    // Texts from pages may hold invalid UTF-8; they are replaced rather than failing the whole command.
    const auto dump = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // `params` must be null or an object here, since the text is opened up by dropping its last
    // character.
    if (extra != nullptr) {
        std::string head = dump(params.is_null() ? nlohmann::json::object() : params);
        head.pop_back();  // the params' closing brace: the extra parameter goes last
        const std::string tail = session_id.empty() ? "}" : ",\"sessionId\":" + dump(session_id) + "}";
        const std::size_t encoded =
            sodium_base64_ENCODED_LEN(extra->bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        std::string text;
        text.reserve(64 + method.size() + head.size() + extra->name.size() + encoded + tail.size());
        text += "{\"id\":" + std::to_string(id) + ",\"method\":" + dump(method) + ",\"params\":" + head;
        // With no other params `head` is just "{", and a comma there would break the JSON.
        if (head.size() > 1) text += ',';
        text += '"';
        text += extra->name;
        text += "\":\"";
        const std::size_t at = text.size();
        text.resize(at + encoded);
        sodium_bin2base64(text.data() + at, encoded,
                          reinterpret_cast<const unsigned char*>(extra->bytes.data()), extra->bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        // `encoded` counts a NUL: 3 bytes give 4 characters, so 5 are reserved and 4 kept.
        text.resize(at + encoded - 1);  // the encoder's own terminator
        text += "\"}";
        text += tail;
        return text;
    }
    nlohmann::json command = {
        {"id", id}, {"method", method}, {"params", params.is_null() ? nlohmann::json::object() : params}};
    if (!session_id.empty()) command["sessionId"] = session_id;
    return dump(command);
}

std::uint64_t PendingCalls::add(DevToolsAnswer done) {
    const std::uint64_t id = next_id_++;
    calls_.emplace(id, std::move(done));
    return id;
}

std::optional<DevToolsEvent> PendingCalls::take(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id != message.end()) {
        // A negative, fractional or text id matches no call, and `get` is not reached with a wrong
        // type.
        if (!id->is_number_unsigned()) return std::nullopt;
        const auto call = calls_.find(id->get<std::uint64_t>());
        if (call == calls_.end()) return std::nullopt;
        // Taken out of the map before it runs, so the callback may add calls or fail them all, and
        // a repeated answer finds nothing.
        DevToolsAnswer done = std::move(call->second);
        calls_.erase(call);
        if (const auto error = message.find("error"); error != message.end()) {
            // Read without throwing: whatever the browser sent, the waiting call is settled.
            const auto said = error->is_object() ? error->find("message") : error->end();
            std::string text =
                said != error->end() && said->is_string() ? said->get<std::string>() : std::string();
            done(fail(text.empty() ? "the browser refused the command" : text));
        } else {
            done(message.value("result", nlohmann::json::object()));
        }
        return std::nullopt;
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return std::nullopt;
    DevToolsEvent event;
    event.method = method->get<std::string>();
    event.params = message.value("params", nlohmann::json::object());
    if (const auto session = message.find("sessionId"); session != message.end() && session->is_string())
        event.session_id = session->get<std::string>();
    return event;
}

void PendingCalls::fail_all(const std::string& error) {
    // Callbacks may call `add` while this loop runs; those calls land in the emptied member, not
    // in the map being walked.
    auto calls = std::move(calls_);
    calls_.clear();
    for (auto& [id, done] : calls)
        done(fail(error));
}

}  // namespace mv::platform
