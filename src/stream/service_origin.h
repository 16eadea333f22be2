#pragma once
#include <string_view>

namespace mv::stream {

// True when `url` lies on the service's own origin: it begins with `origin` byte for byte, and the parsed
// URL has the origin's scheme, host and port (so an origin without its closing slash cannot be stretched
// onto another port or host).
bool url_within_origin(std::string_view url, std::string_view origin);

}  // namespace mv::stream
