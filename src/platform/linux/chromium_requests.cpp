/*
 * Turns the browser's paused requests into the program's own request type and the program's
 * answers into parameters for the browser. A caller can test an address with on_local_origin,
 * build the request with web_request_of, and describe the reply with fulfil_head, which leaves the
 * body out. The start page has an origin and a fixed answer of its own. Nothing here keeps state
 * between calls.
 */
#include "platform/linux/chromium_requests.h"

#include <sodium.h>

#include "platform/linux/chromium_host.h"
#include "platform/linux/chromium_launch.h"

namespace mv::platform {

namespace {

using json = nlohmann::json;

bool under_origin(const std::string& url, const char* origin) {
    const std::string_view o(origin);
    if (!url.starts_with(o)) return false;
    return url.size() == o.size() || url[o.size()] == '/' || url[o.size()] == '?' || url[o.size()] == '#';
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // The encoded length counts a closing NUL: 3 bytes ask for 5 characters, of which 4 stay after
    // the resize.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Room for three bytes per four characters, rounded up. With no end pointer and no characters
    // to ignore, the decoder refuses trailing text and line breaks.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

bool on_local_origin(const std::string& url) {
    return under_origin(url, kLocalOrigin);
}

WebRequest web_request_of(const json& params) {
    const json& request = params.value("request", json::object());
    WebRequest r;
    r.uri = request.value("url", std::string());
    // The address's fragment never reaches a server; the browser reports it apart.
    if (const auto fragment = request.find("urlFragment"); fragment != request.end() && fragment->is_string())
        r.uri += fragment->get<std::string>();
    r.method = request.value("method", std::string("GET"));
    const json headers = request.value("headers", json::object());
    // Lower-case names let page_address find "origin" however the browser spelled it.
    for (const auto& [name, value] : headers.items())
        if (value.is_string()) r.headers[lower(name)] = value.get<std::string>();
    // The entries win over "postData" whenever they are an array, even an empty one. Each is
    // decoded by itself, as each can end in its own padding.
    if (const auto entries = request.find("postDataEntries");
        entries != request.end() && entries->is_array()) {
        for (const json& entry : *entries) {
            const auto bytes = entry.find("bytes");
            if (bytes == entry.end() || !bytes->is_string()) continue;
            if (auto decoded = base64_decode(bytes->get<std::string>())) r.body += *decoded;
        }
    } else if (const auto data = request.find("postData"); data != request.end() && data->is_string()) {
        r.body = data->get<std::string>();
    }
    return r;
}

std::string page_address(const std::string& window_url, const WebRequest& request) {
    const auto origin = request.headers.find("origin");
    if (origin == request.headers.end() || origin->second == kLocalOrigin) return window_url;
    return origin->second + "/";
}

json fulfil_head(const std::string& request_id, const WebResponse& response) {
    json headers = json::array();
    if (!response.content_type.empty())
        headers.push_back({{"name", "Content-Type"}, {"value", response.content_type}});
    for (const auto& [name, value] : response.headers)
        headers.push_back({{"name", name}, {"value", value}});
    return {{"requestId", request_id}, {"responseCode", response.status}, {"responseHeaders", headers}};
}

WebResponse start_page_response(const std::string& url, const std::string& html) {
    WebResponse response;
    response.headers = {
        {"Content-Security-Policy", "default-src 'none'; img-src data:; style-src 'unsafe-inline'"},
        {"Cache-Control", "no-store"}};
    // The match is exact: the same address with a query gets the 404, with the headers above but
    // no body.
    if (url != kStartPageUrl) {
        response.status = 404;
        return response;
    }
    response.content_type = "text/html; charset=utf-8";
    response.body = html;
    return response;
}

}  // namespace mv::platform
