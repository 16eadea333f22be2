#pragma once
// The page bridge's wire forms: the init script the main window's page gets, the command path, the
// answers, and the script calls that carry channel messages and events to the page.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/web_window.h"
#include "shell/command_request.h"

namespace mv::shell {

inline constexpr std::string_view kAppOrigin = "http://app.localhost";
inline constexpr std::string_view kIpcPrefix = "/__ipc/";

// A fresh invocation key: 32 random bytes as 64 lower-case hexadecimal digits.
std::string make_invocation_key();

// Defines `window.__MV_SHELL__` and `window.__MV_BRIDGE__ = {key, queue, receive}` (receive queues until
// the page's bridge module takes it over), and the link rule that opens new-window, Ctrl- and Shift-clicked
// links of the schemes http, https, mailto and tel with the system's handler.
std::string bridge_init_script(std::string_view key);

// The command name of an IPC address ("http://app.localhost/__ipc/<percent-encoded name>"), or nothing.
std::optional<std::string> ipc_command_name(std::string_view uri);

// The asset key of an address: its path without query or fragment ("/index.html" for
// "http://app.localhost/index.html"; the root is "/index.html").
std::optional<std::string> asset_path(std::string_view uri);

using platform::kBodyTooLargeText;
using platform::kMaxCommandBody;

// Whether two keys are equal, in time that does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b);

// Whether the request's body is read as JSON text (any type but "application/octet-stream").
bool is_text_body(const platform::WebRequest& request);

// The request's payload: raw bytes for "application/octet-stream", else the JSON body (empty: {}). Bytes that
// came whole (`raw_body`) are moved out of the request, not copied.
Result<std::variant<nlohmann::ordered_json, RawBytes>> decode_payload(platform::WebRequest& request);

// 200 with JSON or bytes, 400 with the error text.
platform::WebResponse encode_answer(const CommandAnswer& answer);

// The page calls that carry native messages: `__MV_BRIDGE__.receive(...)`.
std::string channel_json_script(std::uint64_t channel, const nlohmann::ordered_json& message);
std::string channel_bytes_script(std::uint64_t channel, std::span<const std::uint8_t> bytes);
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload);

// JSON text that never fails on invalid UTF-8 (replaced) and is safe inside a script.
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace mv::shell
