#pragma once
// The updater's requests: one GET over https only (also after redirects; a local build's loopback service
// over plain http as well, when the request allows it), in memory, bounded in size and time.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace mv::shell {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct UpdateGet {
    std::string url;
    HeaderPairs headers;
    std::chrono::milliseconds timeout{std::chrono::minutes(10)};
    std::size_t max_bytes = 0;
    std::optional<std::filesystem::path> ca_file;  // the test CA; the system's otherwise
    bool loopback_http = false;                    // plain http too, for a URL on a loopback host
    // Told the announced length (once, when known) and then the bytes of each chunk as they arrive.
    std::function<void(std::optional<std::size_t> length)> on_start;
    std::function<void(std::size_t chunk)> on_chunk;
};

struct UpdateReply {
    long status = 0;
    std::string body;
};

// The reply of any status; fails with libcurl's words when no reply came ("Timeout was reached: ...").
Result<UpdateReply> update_get(const UpdateGet& request);

}  // namespace mv::shell
