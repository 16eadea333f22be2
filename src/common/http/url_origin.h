#pragma once
// The origin (scheme, host, port) of a URL, parsed by libcurl: the bearer token only ever travels to the
// host it was issued for, and the engine and the stream only ever come from and go to the service.
#include <optional>
#include <string>
#include <string_view>

namespace mv::http {

struct UrlOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // explicit, or the scheme's default
    bool operator==(const UrlOrigin&) const = default;
};

// Nothing when `url` is not an absolute URL.
std::optional<UrlOrigin> url_origin(std::string_view url);

// Whether both URLs parse and share one origin.
bool same_origin(std::string_view a, std::string_view b);

// Whether `url` is a plain-http URL on a loopback host (127.0.0.1, ::1, localhost): a local build's service.
bool loopback_http_url(std::string_view url);

// True when `url` lies on the service's own https origin: it begins with `origin` byte for byte, and the
// parsed URL has the origin's scheme, host and port (so an origin without its closing slash cannot be
// stretched onto another port or host).
bool url_within_origin(std::string_view url, std::string_view origin);

// The same check for the stream's destination, which also admits a local build's plain-http origin on a
// loopback host (127.0.0.1, ::1, localhost): the stream never leaves the machine there, and such a build has
// no other way to reach its service. An https origin is checked exactly as `url_within_origin` does.
bool url_within_stream_origin(std::string_view url, std::string_view origin);

}  // namespace mv::http
