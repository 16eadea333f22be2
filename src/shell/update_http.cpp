/*
 * Performs one blocking GET with libcurl and gathers the body in memory. update_get sets up the
 * handle and hands on_data a Transfer on its own stack; on_data reports progress and ends the
 * transfer when the size limit would be passed.
 */
#include "shell/update_http.h"

#include <curl/curl.h>

#include "common/http/curl_handle.h"
#include "common/http/url_origin.h"

namespace mv::shell {

namespace {

struct Transfer {
    const UpdateGet& request;
    CURL* curl;
    std::string body;
    bool started = false;
    bool too_large = false;
};

// Returning any count other than `n` makes libcurl abort the transfer, which is how the size limit
// takes effect.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!t.started) {
        t.started = true;
        // libcurl gives -1 for an unknown length, and on_start is then told nullopt.
        curl_off_t length = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (t.request.on_start)
            t.request.on_start(length >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(length))
                                           : std::nullopt);
    }
    // Checked before the append, so the body cannot grow past max_bytes. With the default limit of
    // 0, any data at all ends the transfer.
    if (t.body.size() + n > t.request.max_bytes) {
        t.too_large = true;
        return 0;  // ends the transfer
    }
    t.body.append(data, n);
    if (t.request.on_chunk) t.request.on_chunk(n);
    return n;
}

}  // namespace

Result<UpdateReply> update_get(const UpdateGet& request) {
    http::CurlEasy curl = http::open_curl();
    if (!curl) return fail("curl_easy_init failed");
    CURL* c = curl.get();
    http::CurlHeaders headers;
    for (const auto& [name, value] : request.headers) {
        if (!http::add_header(headers, name + ": " + value)) return fail("out of memory");
    }
    Transfer transfer{request, c, {}};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Plain http only for the loopback service of a local build; never anywhere a redirect leads.
    const bool plain = request.loopback_http && http::loopback_http_url(request.url);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals, which matters because the updater calls this on pool
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // libcurl does not copy the header list or the error buffer, so both must live until the
    // transfer has ended.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
    const CURLcode code = curl_easy_perform(c);
    // Read before the code, because libcurl reports the abort by on_data as a plain write error.
    if (transfer.too_large) return fail("resposta maior que " + std::to_string(request.max_bytes) + " bytes");
    if (code != CURLE_OK) {
        std::string text = curl_easy_strerror(code);
        // The buffer holds the detail of this failure; it is added only when it says more than the
        // general text.
        if (error[0] != '\0' && text != error) text += std::string(": ") + error;
        return fail(text);
    }
    UpdateReply reply;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

}  // namespace mv::shell
