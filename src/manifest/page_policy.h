#pragma once
// The content security policy sent with a page: the manifest's policy with the scripts' digests added to
// "script-src" and a fresh style nonce added to "style-src", the same nonce written into the page.
#include <span>
#include <string>
#include <string_view>

namespace mv::manifest {

// What the page's one style element carries in its nonce attribute until the page is served.
inline constexpr std::string_view kStyleNoncePlaceholder = "__MV_STYLE_NONCE__";

// 16 bytes from the system's CSPRNG as standard base64 (24 characters).
std::string make_style_nonce();

// `policy` with `sources` appended to `directive` (directives separated by "; "); a directive the policy
// lacks is added at its end.
std::string add_sources(std::string_view policy, std::string_view directive,
                        std::span<const std::string_view> sources);

// The page's policy: the digests into "script-src", "'nonce-<nonce>'" into "style-src".
std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::string_view nonce);

// Every placeholder in `page` replaced by `nonce`.
std::string insert_style_nonce(std::string page, std::string_view nonce);

}  // namespace mv::manifest
