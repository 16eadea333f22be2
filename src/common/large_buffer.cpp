#include "common/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace mv {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2u * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    // All the pages at once, in one call, instead of a fault for each as the buffer fills: a fault costs
    // more than the copy into the page. A kernel without the call (before 5.14) faults them in as before.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (start + page - 1) & ~(page - 1);
    const std::uintptr_t to = (start + size) & ~(page - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace mv
