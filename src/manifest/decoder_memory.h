#pragma once
// Memory for the Brotli decoder's working state (its ring buffer and tables), kept between decodes.
// Every asset request makes a decoder whose ring buffer is about as large as the file; taken from the
// system's heap and given back each time, it is mapped, faulted in and trimmed away again around every
// answer. Kept here, the next decode finds it ready.
#include <brotli/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace mv::manifest {

class DecoderMemory {
  public:
    DecoderMemory() = default;
    ~DecoderMemory();
    DecoderMemory(const DecoderMemory&) = delete;
    DecoderMemory& operator=(const DecoderMemory&) = delete;

    // The allocation functions the decoder is made with; `opaque` is this object.
    static void* allocate(void* opaque, std::size_t size);
    static void release(void* opaque, void* address);

    // Bytes held for later decodes (for tests).
    std::size_t kept_bytes();

  private:
    struct Block {
        std::size_t capacity;
        void* address;
    };
    std::mutex mutex_;
    std::vector<Block> free_;  // blocks not in use, ready for the next decoder
    std::size_t kept_ = 0;
};

}  // namespace mv::manifest
