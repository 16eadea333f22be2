#pragma once
// The origin (scheme, host, port) of a URL, so that the bearer token only ever travels to the host it was
// issued for.
#include <optional>
#include <string>
#include <string_view>

namespace mv::whip {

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

}  // namespace mv::whip
