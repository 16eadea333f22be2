/*
 * Collects a delta patch's headers through the caller's lookup and stops at the first one it
 * cannot use. A missing header and a malformed one give the same error, so the caller cannot tell
 * them apart.
 */
#include "selfupdate/delta_headers.h"

#include <algorithm>

namespace mv::selfupdate {

namespace {

// The cast keeps bytes from 0x80 up from comparing as negative where char is signed. An empty
// value passes.
bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '+' || c == '-' || c == '_';
}

Result<std::string> read_header(const HeaderLookup& header, const char* name) {
    std::optional<std::string> value = header(name);
    if (!value || !is_header_text(*value)) return fail(std::string("cabeçalho ") + name + " ausente");
    return std::move(*value);
}

}  // namespace

// With no slash allowed, the text cannot add a folder to a path: "1.2.3" passes, "1/2" and "1..2"
// do not.
bool is_plain_version_token(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_token_char) && text.find("..") == std::string_view::npos;
}

Result<DeltaHeaders> read_delta_headers(const HeaderLookup& header) {
    Result<std::string> from = read_header(header, "x-from-version");
    if (!from) return fail(from.error());
    Result<std::string> version = read_header(header, "x-version");
    if (!version || !is_plain_version_token(*version)) return fail("cabeçalho x-version ausente");
    Result<std::string> signature = read_header(header, "x-signature");
    if (!signature) return fail(signature.error());
    return DeltaHeaders{std::move(*from), std::move(*version), std::move(*signature)};
}

}  // namespace mv::selfupdate
