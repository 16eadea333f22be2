#pragma once
// Installing the engine build the web client asks for: download over HTTPS (plain http from the loopback
// service of a build made for it), digest check, unpacking into the engine folder, the recorded version.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::stream {

inline constexpr char kEngineOriginRefused[] = "origem do motor não permitida";
inline constexpr char kDownloadFailed[] = "download do motor falhou";
inline constexpr char kDigestMismatch[] = "o arquivo do motor não confere (hash diferente)";
inline constexpr char kExtractFailed[] = "não foi possível extrair o motor";

struct DownloadOptions {
    // Certificate authorities to trust instead of the system's (test builds only).
    std::optional<std::filesystem::path> ca_file;
    // A build for the local test service: a plain-http URL on a loopback host is fetched too. Redirects
    // still lead to https only.
    bool loopback_http = false;
    // Three retries after the first attempt, on timeouts and the HTTP statuses that ask for one.
    int retries = 3;
    std::chrono::milliseconds first_retry_delay{1000};  // doubled before each further retry
};

// `sha256` trimmed of white space, compared with the 64 lower-case hex digits of the file's digest,
// ASCII letter case ignored on both sides.
bool digest_matches(std::string_view expected, std::string_view actual_hex);

// The whole installation, blocking. Fails with one of the texts above or the system's error text.
Status install_engine_blocking(std::string url, std::string sha256, std::string version,
                               const DownloadOptions& download);

}  // namespace mv::stream
