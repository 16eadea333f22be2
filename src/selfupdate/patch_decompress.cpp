#include "selfupdate/patch_decompress.h"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>
#include <new>

namespace mv::selfupdate {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr char kInvalidData[] = "Invalid Data";
constexpr char kOutOfMemory[] = "out of memory";

}  // namespace

Result<std::string> decompress_patch(std::string_view body, std::size_t max_size) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder)
        return fail(kOutOfMemory);

    const auto* next_in = reinterpret_cast<const std::uint8_t*>(body.data());
    std::size_t available_in = body.size();
    std::string out;
    try {
        for (;;) {
            std::size_t available_out = 0;
            const BrotliDecoderResult result = BrotliDecoderDecompressStream(
                decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
            // Drain what the decoder holds, checking the cap before the bytes are kept.
            while (BrotliDecoderHasMoreOutput(decoder.get())) {
                std::size_t size = 1 << 16;
                const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
                if (size > max_size - out.size())
                    return fail(kOutOfMemory);
                out.append(reinterpret_cast<const char*>(chunk), size);
            }
            switch (result) {
                case BROTLI_DECODER_RESULT_SUCCESS:
                    if (available_in != 0)
                        return fail(kInvalidData);  // bytes after the stream
                    return out;
                case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                    continue;
                case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the body ended inside the stream
                case BROTLI_DECODER_RESULT_ERROR:
                    return fail(kInvalidData);
            }
        }
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemory);
    } catch (const std::length_error&) {
        return fail(kOutOfMemory);
    }
}

}  // namespace mv::selfupdate
