#include "manifest/decoder_memory.h"

#include <cstdlib>
#include <cstring>

namespace mv::manifest {

namespace {

// More than one decoder's worth is not kept: the largest file's ring buffer is a few MiB.
constexpr std::size_t kKeptLimit = 32u << 20;
constexpr std::size_t kKeptBlocks = 64;

// Each block starts with its capacity, so a release knows what it gives back.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& capacity_of(void* block) {
    return *static_cast<std::size_t*>(block);
}

}  // namespace

DecoderMemory::~DecoderMemory() {
    for (const Block& b : free_)
        std::free(b.address);
}

void* DecoderMemory::allocate(void* opaque, std::size_t size) {
    auto* self = static_cast<DecoderMemory*>(opaque);
    {
        std::lock_guard lock(self->mutex_);
        // The smallest kept block that fits, so a small table does not take the ring buffer's block.
        auto best = self->free_.end();
        for (auto it = self->free_.begin(); it != self->free_.end(); ++it) {
            if (it->capacity >= size && (best == self->free_.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != self->free_.end()) {
            void* block = best->address;
            self->kept_ -= best->capacity;
            *best = self->free_.back();
            self->free_.pop_back();
            return static_cast<char*>(block) + kHeader;
        }
    }
    void* block = std::malloc(kHeader + size);
    if (block == nullptr) return nullptr;
    capacity_of(block) = size;
    return static_cast<char*>(block) + kHeader;
}

void DecoderMemory::release(void* opaque, void* address) {
    if (address == nullptr) return;
    auto* self = static_cast<DecoderMemory*>(opaque);
    void* block = static_cast<char*>(address) - kHeader;
    const std::size_t capacity = capacity_of(block);
    {
        std::lock_guard lock(self->mutex_);
        if (self->kept_ + capacity <= kKeptLimit && self->free_.size() < kKeptBlocks) {
            self->free_.push_back({capacity, block});
            self->kept_ += capacity;
            return;
        }
    }
    std::free(block);
}

std::size_t DecoderMemory::kept_bytes() {
    std::lock_guard lock(mutex_);
    return kept_;
}

}  // namespace mv::manifest
