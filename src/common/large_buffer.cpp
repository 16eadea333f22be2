#include "common/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace mv {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2u * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace mv
