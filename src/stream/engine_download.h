#pragma once
// The engine archive's download with libcurl: https only (also after redirects), HTTP errors fail, and
// transient failures (a timeout, or the statuses 408, 429, 500, 502, 503, 504) are tried again.
#include <filesystem>
#include <string>

#include "stream/engine_install.h"

namespace mv::stream {

enum class DownloadOutcome { ok, could_not_start, failed };

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::ok;
    std::string cause;  // the system's error text when it could not start
};

DownloadResult download_to_file(const std::string& url, const std::filesystem::path& target,
                                const DownloadOptions& options);

}  // namespace mv::stream
