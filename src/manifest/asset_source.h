#pragma once
// Where the embedded-file protocol gets the page's files from.
#include <optional>
#include <string>
#include <string_view>

namespace mv::manifest {

struct Asset {
    std::string bytes;               // decompressed
    std::string mime_type;           // the Content-Type to send
    std::optional<std::string> csp;  // the policy header for a page, with the scripts' digests and a nonce
};

class AssetSource {
  public:
    virtual ~AssetSource() = default;
    virtual std::optional<Asset> get(std::string_view path) const = 0;
};

}  // namespace mv::manifest
