/*
 * Decides whether a URL belongs to an origin by a byte prefix test followed by a comparison of the
 * parts libcurl parses from both texts. Anything that does not parse counts as outside.
 */
#include "stream/service_origin.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace mv::stream {
namespace {

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
    void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags) {
    char* raw = nullptr;
    if (curl_url_get(u, which, &raw, flags) != CURLUE_OK) return std::nullopt;
    // libcurl allocated the text; it is owned before the copy so that it is freed even if the copy
    // throws.
    std::unique_ptr<char, CurlTextFree> owned(raw);
    return std::string(raw);
}

std::optional<UrlParts> parse(std::string_view text) {
    std::unique_ptr<CURLU, CurlUrlFree> u(curl_url());
    if (!u) return std::nullopt;
    const std::string s(text);
    if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME, 0);
    auto host = part(u.get(), CURLUPART_HOST, 0);
    // With this flag a URL that names no port yields its scheme's default, so https with and
    // without ":443" gives the same port.
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return UrlParts{*scheme, *host, *port};
}

}  // namespace

bool url_within_origin(std::string_view url, std::string_view origin) {
    if (url.size() < origin.size() || url.substr(0, origin.size()) != origin) return false;
    const auto want = parse(origin);
    const auto got = parse(url);
    if (!want || !got) return false;
    // An origin of any scheme but https matches nothing.
    return want->scheme == "https" && got->scheme == want->scheme && got->host == want->host &&
           got->port == want->port;
}

}  // namespace mv::stream
