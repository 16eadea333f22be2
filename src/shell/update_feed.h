#pragma once
// The update feed that the updater facility reads: the newest published version with its notes, and per
// platform the address of the full package and its signature:
//   {"version": "0.3.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of a minisign file>"}}}
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::shell {

inline constexpr char kUpdatePlatform[] = "linux-x86_64";

struct FoundUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;  // empty when the feed gives none
};

// Negative, zero or positive as `a` is older than, the same as or newer than `b` ("1.2.10" after "1.2.9",
// a release after its pre-releases); an error for a text that is not a version.
Result<int> compare_versions(std::string_view a, std::string_view b);

// The update the feed offers over `running`, or nothing when its version is not newer.
Result<std::optional<FoundUpdate>> read_update_feed(std::string_view body, std::string_view running);

}  // namespace mv::shell
