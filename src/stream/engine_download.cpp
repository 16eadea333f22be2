/*
 * Fetches a URL into a file with libcurl, repeating the whole request after transient failures
 * with a growing pause. Every attempt opens its own file and curl handle, so nothing carries over
 * from the one before. A separate check compares a URL with the service's origin; the download
 * does not call it, so that is up to the caller.
 */
#include "stream/engine_download.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/http/curl_handle.h"
#include "common/http/url_origin.h"
#include "common/os_error.h"

namespace mv::stream {
namespace {

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool transient(CURLcode code, long status) {
    if (code == CURLE_OPERATION_TIMEDOUT) return true;
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// libcurl compares the returned byte count with what it handed over; a short write, as on a full
// disk, ends the transfer with an error.
std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

}  // namespace

bool engine_url_allowed(std::string_view url, std::string_view origin, const DownloadOptions& options) {
    if (options.loopback_http) return http::url_within_stream_origin(url, origin);
    return http::url_within_origin(url, origin);
}

DownloadResult download_to_file(const std::string& url, const std::filesystem::path& target,
                                const DownloadOptions& options) {
    // Plain http only for the loopback service of a local build; never anywhere a redirect leads.
    const char* protocols = options.loopback_http && http::loopback_http_url(url) ? "http,https" : "https";
    std::chrono::milliseconds delay = options.first_retry_delay;
    for (int attempt = 0;; ++attempt) {
        // Mode "w" empties the file, so a retry never appends to a partial body; "e" keeps the
        // descriptor from child processes.
        std::unique_ptr<std::FILE, FileClose> file(std::fopen(target.c_str(), "wbe"));
        if (!file) return {DownloadOutcome::could_not_start, last_os_error_text()};
        http::CurlEasy curl = http::open_curl();
        if (!curl) return {DownloadOutcome::could_not_start, "curl_easy_init failed"};
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 50L);
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_to_file);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, file.get());
        if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
        const CURLcode code = curl_easy_perform(c);
        long status = 0;
        // Stays 0 when no response arrived, and then only the curl code decides about a retry.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        // Buffered bytes may fail to reach the file only now, and FileClose ignores the result of
        // fclose.
        const bool flushed = std::fflush(file.get()) == 0;
        if (code == CURLE_OK && flushed) return {DownloadOutcome::ok, {}};
        // With retries = 3 and a first delay of 1000 ms, attempts 0 to 3 run, with pauses of 1, 2
        // and 4 seconds between them.
        if (attempt >= options.retries || !transient(code, status)) return {DownloadOutcome::failed, {}};
        std::this_thread::sleep_for(delay);
        delay *= 2;
    }
}

}  // namespace mv::stream
