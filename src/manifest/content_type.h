#pragma once
// The Content-Type the embedded-file protocol sends with an asset: the type of the bytes' own signature
// where one is recognised (never for ".svg", which is text), otherwise the type of the path's extension.
#include <string_view>

namespace mv::manifest {

inline constexpr std::string_view kPageType = "text/html";
inline constexpr std::string_view kBinaryType = "application/octet-stream";

// The type of a known binary signature at the start of `bytes`, or an empty view.
std::string_view type_from_signature(std::string_view bytes);

// The type for an extension (without the dot, any letter case); the page type for one not in the list.
std::string_view type_from_extension(std::string_view extension);

// The whole rule for a request path and its plain bytes. A path whose last segment has no extension gets
// the generic binary type.
std::string_view content_type_for(std::string_view path, std::string_view bytes);

}  // namespace mv::manifest
