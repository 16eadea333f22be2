#include "selfupdate/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mv::selfupdate {

namespace {

constexpr std::size_t kMinimumMapping = std::size_t{64} << 10;

// Under AddressSanitizer the memory comes from the allocator it watches, so that every access past the
// end is caught in the tests.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kWatchedMemory = true;
#else
constexpr bool kWatchedMemory = false;
#endif

void release(char* data, std::size_t capacity) {
    if (!data) return;
    if (kWatchedMemory) {
        std::free(data);
    } else {
        ::munmap(data, capacity);
    }
}

std::size_t page_rounded(std::size_t n) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

}  // namespace

ByteBuffer::~ByteBuffer() {
    release(data_, capacity_);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        release(data_, capacity_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

bool ByteBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > (std::size_t{1} << 46)) return false;  // beyond any address space we can map
    if (kWatchedMemory) {
        void* p = std::realloc(data_, capacity);
        if (!p) return false;
        data_ = static_cast<char*>(p);
        capacity_ = capacity;
        return true;
    }
    const std::size_t mapped = page_rounded(std::max(capacity, kMinimumMapping));
    void* p = data_ ? ::mremap(data_, capacity_, mapped, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    // Advice only: where the kernel has no huge pages the mapping simply stays in small ones.
    ::madvise(p, mapped, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
    capacity_ = mapped;
    return true;
}

bool ByteBuffer::append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_ &&
        !reserve(std::max(size_ + bytes.size(), capacity_ + capacity_ / 2))) {
        return false;
    }
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
}

}  // namespace mv::selfupdate
