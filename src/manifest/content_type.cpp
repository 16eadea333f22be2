/*
 * Chooses the Content-Type of a file from its request path and plain bytes. The path is reduced to
 * an extension, the bytes are then compared with known signatures, and the extension table decides
 * when none matches. No state is kept, and the returned views point at constant text, so they stay
 * valid for the life of the program.
 */
#include "manifest/content_type.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace mv::manifest {

namespace {

// The length check comes first because substr throws when its start lies past the end. A short
// file simply fails to match: 10 bytes starting with RIFF are refused at offset 8, where "WEBP"
// needs 12.
bool starts_with(std::string_view bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

using namespace std::string_view_literals;

// Keys must be lower case, since the lookup lowers the extension before comparing. The array size
// must equal the number of rows: a spare element would have an empty key and give a path ending in
// a dot an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kExtensions{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wav", "audio/wav"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"pdf", "application/pdf"},
}};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string_view type_from_signature(std::string_view b) {
    if (starts_with(b, 0, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with(b, 0, "\xff\xd8\xff"sv)) return "image/jpeg";
    if (starts_with(b, 0, "GIF87a"sv) || starts_with(b, 0, "GIF89a"sv)) return "image/gif";
    if (starts_with(b, 0, "RIFF"sv) && starts_with(b, 8, "WEBP"sv)) return "image/webp";
    if (starts_with(b, 0, "RIFF"sv) && starts_with(b, 8, "WAVE"sv)) return "audio/wav";
    if (starts_with(b, 0, "wOFF"sv)) return "font/woff";
    if (starts_with(b, 0, "wOF2"sv)) return "font/woff2";
    // The sv suffix keeps the leading zero byte; read as a plain C string the magic would be empty
    // and match every file.
    if (starts_with(b, 0, "\0asm"sv)) return "application/wasm";
    if (starts_with(b, 0, "%PDF-"sv)) return "application/pdf";
    if (starts_with(b, 0, "OggS"sv)) return "audio/ogg";
    if (starts_with(b, 0, "ID3"sv)) return "audio/mpeg";
    if (starts_with(b, 4, "ftyp"sv)) return "video/mp4";
    if (starts_with(b, 0, "\x1a\x45\xdf\xa3"sv)) return "video/webm";
    return {};
}

std::string_view type_from_extension(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    for (const auto& [ext, type] : kExtensions) {
        if (ext == lower) return type;
    }
    return kPageType;
}

std::string_view content_type_for(std::string_view path, std::string_view bytes) {
    // Directories are cut off first so that their dots do not count: "/v1.2/data" leaves "data",
    // which has no extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (ascii_lower(extension) != "svg") {
        if (const std::string_view sniffed = type_from_signature(bytes); !sniffed.empty()) return sniffed;
    }
    if (dot == std::string_view::npos) return kBinaryType;
    return type_from_extension(extension);
}

}  // namespace mv::manifest
