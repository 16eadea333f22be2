#pragma once
// The three headers that come with a delta patch.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mv::selfupdate {

// A request header's value by its name, or nothing when the request has no such header.
using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct DeltaHeaders {
    std::string from_version;  // "x-from-version": the version the patch was made from
    std::string version;       // "x-version": the version the patch produces
    std::string signature;     // "x-signature": base64 of the new executable's minisign signature file
};

// Letters, digits, ".", "+", "-" and "_", without "..": safe inside a file name.
bool is_plain_version_token(std::string_view text);

// Reads "x-from-version", "x-version", "x-signature" in that order. A missing header, or a value with a
// byte other than a tab or 0x20 to 0x7E, answers "cabeçalho {name} ausente"; so does an "x-version" that
// is not a plain version token, since it names the file the new executable is written to.
Result<DeltaHeaders> read_delta_headers(const HeaderLookup& header);

}  // namespace mv::selfupdate
