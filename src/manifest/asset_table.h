#pragma once
// The web client's files as the executable carries them: one Brotli stream per file, found by an exact
// path through a perfect-hash layout, decompressed anew for every request.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_hash.h"
#include "manifest/decoder_memory.h"

namespace mv::manifest {

// One file: its request path ("/index.html"), where its stream lies in the blob, and its plain size, so a
// request decodes straight into a buffer of the right size.
struct AssetRecord {
    std::string_view key;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t plain_size = 0;
};

// A page's digests for its own inline scripts, beside the digests of every script file.
struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> digests;
};

// The table's parts, as the generator lays them down. Every span points at constant data.
struct AssetTableData {
    std::span<const AssetRecord> entries;             // table order: keys in byte order
    std::uint64_t seed = 0;                           // of asset_path_hash
    std::span<const SlotDisplacement> displacements;  // one per bucket
    std::span<const std::uint32_t> slots;             // slot → index into entries
    std::span<const std::uint8_t> blob;               // every stream, back to back
    std::span<const std::string_view> script_hashes;  // "'sha256-…'" texts in ascending order
    std::span<const PageHashes> page_hashes;
};

// A stored entry without decompression.
struct AssetEntryView {
    std::string_view key;
    std::span<const std::uint8_t> data;
};

class AssetTable {
  public:
    explicit AssetTable(AssetTableData data) : data_(data), memory_(std::make_shared<DecoderMemory>()) {}

    // The record whose key is exactly `path` (same length, same bytes), or null. One hash, one comparison,
    // no allocation.
    const AssetRecord* find(std::string_view path) const;

    // The plain bytes of `path`, decompressed into a fresh buffer (nothing is cached); nothing for an
    // unknown path or a stream that does not decode whole to the recorded size.
    std::optional<std::string> lookup(std::string_view path) const;

    std::size_t size() const { return data_.entries.size(); }
    AssetEntryView entry(std::size_t index) const;

    // Every script digest, then the page's own list (none for a page the table does not name).
    std::vector<std::string_view> script_hashes(std::string_view page) const;

  private:
    std::span<const std::uint8_t> stream_of(const AssetRecord& record) const;

    AssetTableData data_;
    // The decoders' working memory, kept from one request to the next (copies of the table share it).
    std::shared_ptr<DecoderMemory> memory_;
};

// Decodes one whole Brotli stream; nothing when it is corrupt, ends early or has bytes after its end.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

// The same for a stream whose plain size is known: one pass into a buffer of exactly that size; nothing
// also when the stream decodes to any other size.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream, std::uint64_t plain_size,
                                             DecoderMemory* memory = nullptr);

}  // namespace mv::manifest
