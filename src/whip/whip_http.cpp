/*
 * Speaks the HTTP side of WHIP with libcurl: one POST that delivers the SDP offer and one DELETE
 * that ends the resource. Both calls block until the transfer ends or its timeout passes, and both
 * refuse an unacceptable token before opening a connection. The POST collects head and body in one
 * string for parse_whip_response, while the DELETE reports nothing back.
 */
#include "whip/whip_http.h"

#include <curl/curl.h>

#include "common/http/curl_handle.h"
#include "common/http/url_origin.h"

namespace mv::whip {
namespace {

constexpr long kPostTimeoutSeconds = 15;
constexpr long kDeleteTimeoutSeconds = 5;

// curl treats a returned count below size * count as a write error and ends the transfer, so the
// full amount is reported.
std::size_t append_output(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Without a write callback, curl would print the response body to standard output.
std::size_t discard_output(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// curl does not copy the header list, so the caller must keep it until the transfer is done.
void common_options(CURL* curl, const std::string& url, curl_slist* headers, long timeout) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    // Keeps curl from using signals for timeouts, which is unsuitable in a multithreaded process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    // A redirect is not followed, so the request and its token stay with the given URL.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
}

}  // namespace

// A line break would end the Authorization header early, and a NUL would cut it short as a C
// string. An empty token passes.
bool bearer_token_acceptable(std::string_view token) {
    for (const char c : token) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

Result<WhipAnswer> whip_post_offer(const std::string& whip_url, const std::string& token,
                                   const std::string& offer) {
    if (!bearer_token_acceptable(token)) return fail("chave de transmissão inválida");
    http::CurlEasy curl = http::open_curl();
    if (!curl) return fail(std::string("curl indisponível: ") + curl_easy_strerror(CURLE_FAILED_INIT));
    http::CurlHeaders headers;
    if (!http::add_header(headers, "Content-Type: application/sdp") ||
        !http::add_header(headers, "Authorization: Bearer " + token)) {
        return fail(std::string("curl indisponível: ") + curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    std::string output;
    common_options(curl.get(), whip_url, headers.get(), kPostTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so offer must outlive the transfer; the explicit
    // size spares it a strlen.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, offer.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(offer.size()));
    // Puts the response head in front of the body in output.
    curl_easy_setopt(curl.get(), CURLOPT_HEADER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_output);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &output);
    // The outcome is judged from what arrived: a timeout after a whole head still answers its body so far,
    // and a failed connection leaves no head at all.
    static_cast<void>(curl_easy_perform(curl.get()));
    return parse_whip_response(output, whip_url);
}

void whip_delete_resource(const std::string& resource_url, const std::string& whip_url,
                          const std::string& token) {
    // The token goes out only if the resource shares the origin of the endpoint it was given for.
    if (!http::same_origin(resource_url, whip_url) || !bearer_token_acceptable(token)) return;
    http::CurlEasy curl = http::open_curl();
    if (!curl) return;
    http::CurlHeaders headers;
    if (!http::add_header(headers, "Authorization: Bearer " + token)) return;
    common_options(curl.get(), resource_url, headers.get(), kDeleteTimeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, "DELETE");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard_output);
    static_cast<void>(curl_easy_perform(curl.get()));
}

}  // namespace mv::whip
