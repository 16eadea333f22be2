#pragma once
// Requests the browser pauses for the program: which of them the program answers, how they become a
// WebRequest, and the answers written back.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/web_window.h"

namespace mv::platform {

// Whether the address lies on the program's own origin (answered by the program) or elsewhere (let
// through, or refused by the window).
bool on_local_origin(const std::string& url);

// The request of a "Fetch.requestPaused" event: address, method, headers in lower case, and the whole
// body (every entry of the upload, base64 decoded).
WebRequest web_request_of(const nlohmann::json& params);

// The page an endpoint request comes from: the window's page, unless the request names another origin
// (a frame of a remote page), which is then the page counted.
std::string page_address(const std::string& window_url, const WebRequest& request);

// "Fetch.fulfillRequest" parameters for a WebResponse but its body, whose base64 goes into the command's text
// as the parameter "body" (`Base64Param`).
nlohmann::json fulfil_head(const std::string& request_id, const WebResponse& response);

// The answer to a request on the start page's origin: the start page `html` at its address, nothing else
// (the browser's ask for an icon included). No script runs there.
WebResponse start_page_response(const std::string& url, const std::string& html);

std::string base64_encode(std::string_view bytes);
// Nothing when `text` is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mv::platform
