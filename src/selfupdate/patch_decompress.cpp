/*
 * Decompresses one Brotli stream held in memory into a buffer that grows on demand up to a cap.
 * The whole input is offered from the first call, so the loop repeats only to make more output
 * room. Each pass commits what the decoder wrote, then finishes, grows the buffer or fails.
 */
#include "selfupdate/patch_decompress.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace mv::selfupdate {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr char kInvalidData[] = "Invalid Data";
constexpr char kOutOfMemory[] = "out of memory";
constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

Result<ByteBuffer> decompress_patch(std::string_view body, std::size_t max_size, std::size_t expected_size) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return fail(kOutOfMemory);
    ByteBuffer out;
    // At least one chunk is reserved even when the expected size is 0, but never more than the
    // cap.
    if (!out.reserve(std::min(std::max(expected_size, kChunk), max_size))) return fail(kOutOfMemory);

    const auto* next_in = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t available_in = body.size();
    for (;;) {
        // The decoder writes straight into the buffer, never past the cap.
        const std::size_t room = std::min(out.capacity(), max_size) - out.size();
        // Computed anew on each pass, since growing the buffer may move its data.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + out.size());
        std::size_t available_out = room;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, room != 0 ? &next_out : nullptr, nullptr);
        // `available_out` now holds the unused room, so the difference is what was written.
        out.commit(room - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) return fail(kInvalidData);  // bytes after the stream
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                if (out.size() >= max_size) return fail(kOutOfMemory);
                // Doubles the room, within the cap. With a cap of 200000 and exact reservations
                // from 65536, the steps are 65536, 131072 and 200000.
                if (!out.reserve(std::min(max_size, std::max(out.capacity() * 2, out.size() + kChunk)))) {
                    return fail(kOutOfMemory);
                }
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the body ended inside the stream
            case BROTLI_DECODER_RESULT_ERROR:
                return fail(kInvalidData);
        }
    }
}

}  // namespace mv::selfupdate
