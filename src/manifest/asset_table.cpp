/*
 * Finds files by path in a packed table and decompresses them with Brotli. A lookup hashes the
 * path to a single slot, compares the key stored there, cuts the file's stream out of the shared
 * blob and decodes it. An unknown path, a record that reaches outside the blob and a bad stream
 * all end as nullopt. One decoder grows its output as it goes, while the other, used by lookup,
 * relies on the recorded size.
 */
#include "manifest/asset_table.h"

#include <array>
#include <memory>

#include <brotli/decode.h>

namespace mv::manifest {

namespace {

// Lets unique_ptr free the decoder on every return path.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr std::size_t kWorkingBuffer = 4096;

}  // namespace

const AssetRecord* AssetTable::find(std::string_view path) const {
    // Both sizes serve as divisors in the hash steps below, so empty tables have to leave here.
    if (data_.slots.empty() || data_.displacements.empty()) return nullptr;
    const HashParts parts = split_hash(asset_path_hash(path, data_.seed), data_.displacements.size());
    // With f1 = 10, f2 = 3, d1 = 2, d2 = 1 and 7 slots, the slot is (10 + 2 * 3 + 1) % 7 = 3.
    const std::size_t slot = displaced_slot(parts, data_.displacements[parts.bucket], data_.slots.size());
    const std::uint32_t index = data_.slots[slot];
    if (index >= data_.entries.size()) return nullptr;
    const AssetRecord& candidate = data_.entries[index];
    // A path that isn't in the table still hashes to some slot, so only this comparison tells a
    // hit from a miss.
    return candidate.key == path ? &candidate : nullptr;
}

std::span<const std::uint8_t> AssetTable::stream_of(const AssetRecord& record) const {
    // The offset is tested first so that the subtraction cannot wrap, as a sum of offset and size
    // could. In a 100-byte blob, offset 90 with size 11 fails because 11 > 10.
    if (record.offset > data_.blob.size() || record.size > data_.blob.size() - record.offset) return {};
    return data_.blob.subspan(static_cast<std::size_t>(record.offset), static_cast<std::size_t>(record.size));
}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
    const AssetRecord* record = find(path);
    if (record == nullptr) return std::nullopt;
    return brotli_decompress(stream_of(*record), record->plain_size, memory_.get());
}

// The index must be below the number of entries, as it is not tested here. The view refers to the
// table's data and copies nothing.
AssetEntryView AssetTable::entry(std::size_t index) const {
    const AssetRecord& record = data_.entries[index];
    return {record.key, stream_of(record)};
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view page) const {
    // The table-wide hashes come first and the page's own follow, so a page without an entry still
    // gets the former.
    std::vector<std::string_view> out(data_.script_hashes.begin(), data_.script_hashes.end());
    for (const PageHashes& p : data_.page_hashes) {
        if (p.page == page) out.insert(out.end(), p.digests.begin(), p.digests.end());
    }
    return out;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
    if (stream.empty()) return std::nullopt;
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::string out;
    out.reserve(stream.size());
    std::array<std::uint8_t, kWorkingBuffer> chunk;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                    &available_out, &next_out, nullptr);
        // What the decoder left unused is subtracted: with 96 bytes still available, 4,000 of the
        // 4,096 are appended. The next turn offers the whole buffer again.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
        switch (r) {
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_SUCCESS:
                // A stream followed by anything else is not what the generator wrote.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ended early
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream, std::uint64_t plain_size,
                                             DecoderMemory* memory) {
    if (stream.empty() || plain_size > std::string().max_size()) return std::nullopt;
    // The decoder gives its memory back through the same DecoderMemory when it is destroyed, so a
    // non-null memory has to outlive this call.
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        memory != nullptr
            ? BrotliDecoderCreateInstance(&DecoderMemory::allocate, &DecoderMemory::release, memory)
            : BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    // Sized in full beforehand, so a single call can decode straight into the string without
    // growing it or copying chunks.
    std::string out(static_cast<std::size_t>(plain_size), '\0');
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t available_out = out.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                &available_out, &next_out, nullptr);
    // More output than recorded leaves the decoder asking for room; less leaves room unused.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) return std::nullopt;
    return out;
}

}  // namespace mv::manifest
