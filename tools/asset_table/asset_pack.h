#pragma once
// The asset-table generator: reads the web client's build output, compresses each file as one Brotli
// stream, digests the scripts for the page's content security policy, lays out a perfect hash over the
// request paths and writes the streams as one blob plus a small C++ index that the program compiles.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "manifest/asset_hash.h"

namespace mv::tools {

// Every stream's window: 2^22 bytes.
inline constexpr int kBrotliWindowBits = 22;

struct SourceFile {
    std::string key;    // "/" followed by the path below the build output, "/" between segments
    std::string bytes;  // plain
};

// The regular files below `dir`, keyed by request path, in byte order of the keys.
Result<std::vector<SourceFile>> collect_build_output(const std::filesystem::path& dir);

// "'sha256-" + base64 of the SHA-256 of `bytes` + "'".
std::string script_digest(std::string_view bytes);

// The digests of a page's own inline scripts (script elements without a "src" attribute), in page order.
std::vector<std::string> inline_script_digests(std::string_view html);

// One Brotli stream with the fixed window at `quality`.
Result<std::string> brotli_compress(std::string_view plain, int quality);

struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<manifest::SlotDisplacement> displacements;  // one per bucket
    std::vector<std::uint32_t> slots;                       // slot → key index; as many slots as keys
};

// A minimal perfect hash over distinct `keys`: every key gets its own slot.
Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

struct PackedEntry {
    std::string key;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t plain_size = 0;
};

struct PackedTable {
    std::vector<PackedEntry> entries;  // keys in byte order
    std::string blob;
    PerfectHash hash;
    std::vector<std::string> script_hashes;  // of every ".js" key, ascending
    std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;  // every ".html" key
};

// Compresses (on all cores) and lays out the table. Fails on an empty build output.
Result<PackedTable> pack_assets(const std::vector<SourceFile>& files, int quality);

// The C++ source that defines manifest::embedded_asset_table_data() over the blob linked in as
// `<blob_symbol>_begin`.
std::string render_index_source(const PackedTable& table, std::string_view blob_symbol);

}  // namespace mv::tools
