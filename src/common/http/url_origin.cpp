/*
 * Parses URLs with libcurl into scheme, host and port, and decides from those parts whether two
 * URLs share an origin. url_origin does the parsing, and the other public functions work on its
 * result. The two prefix checks share one helper and differ only in whether plain http on a
 * loopback host is admitted. A URL that does not parse makes each check answer false.
 */
#include "common/http/url_origin.h"

#include <curl/curl.h>

#include <memory>

namespace mv::http {
namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextFree {
    void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
    // curl_url_get allocates the text, so it is freed here once copied, even if building the
    // string throws.
    std::unique_ptr<char, CurlTextFree> owned(raw);
    return std::string(raw);
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle) return std::nullopt;
    // The view need not end in a zero byte, which libcurl's C interface requires.
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME, 0);
    auto host = part(handle.get(), CURLUPART_HOST, 0);
    // With no port in the URL, libcurl supplies the scheme's own, so an https URL without a port
    // equals one that spells out 443.
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return UrlOrigin{lower(*scheme), lower(*host), *port};
}

bool same_origin(std::string_view a, std::string_view b) {
    const auto x = url_origin(a);
    const auto y = url_origin(b);
    return x && y && *x == *y;
}

bool loopback_http_url(std::string_view url) {
    const auto o = url_origin(url);
    return o && o->scheme == "http" &&
           (o->host == "127.0.0.1" || o->host == "[::1]" || o->host == "localhost");
}

namespace {

bool within(std::string_view url, std::string_view origin, bool loopback_http) {
    // The byte-for-byte prefix comes first: it keeps the service's host in the case it was written in.
    if (url.size() < origin.size() || url.substr(0, origin.size()) != origin) return false;
    const auto want = url_origin(origin);
    const auto got = url_origin(url);
    // The prefix alone is not enough: an origin ending in ":80" is a prefix of a URL with ":8080",
    // but the parsed ports differ here.
    if (!want || !got || *got != *want) return false;
    if (want->scheme == "https") return true;
    return loopback_http && loopback_http_url(origin);
}

}  // namespace

bool url_within_origin(std::string_view url, std::string_view origin) {
    return within(url, origin, false);
}

bool url_within_stream_origin(std::string_view url, std::string_view origin) {
    return within(url, origin, true);
}

}  // namespace mv::http
