#pragma once
// The engine archive's download with libcurl: https only (also after redirects; a local build's loopback
// service over plain http as well, when its options allow it), HTTP errors fail, and transient failures (a
// timeout, or the statuses 408, 429, 500, 502, 503, 504) are tried again.
#include <filesystem>
#include <string>
#include <string_view>

#include "stream/engine_install.h"

namespace mv::stream {

enum class DownloadOutcome { ok, could_not_start, failed };

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::ok;
    std::string cause;  // the system's error text when it could not start
};

// Whether the engine may be fetched from `url` for a service at `origin`: inside that origin, and on https
// unless the options allow a loopback service's plain http.
bool engine_url_allowed(std::string_view url, std::string_view origin, const DownloadOptions& options);

DownloadResult download_to_file(const std::string& url, const std::filesystem::path& target,
                                const DownloadOptions& options);

}  // namespace mv::stream
