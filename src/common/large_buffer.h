#pragma once
// Buffers of many megabytes (a delta patch on its way from the page) sized so that their memory comes in
// huge pages where the system offers them. On a virtual machine every 4 KiB page touched for the first
// time costs about 12 µs, so a 19 MB body spent more time in page faults than in being read and copied.
#include <cstddef>

namespace mv {

// Asks for huge pages over the 2 MiB-aligned part of [data, data + size) (a no-op where there are none),
// and for the memory of the whole range to be there before it is written.
void prefer_huge_pages(void* data, std::size_t size);

// `buffer.reserve(size)` (a std::string or std::vector of bytes), its memory asked for in huge pages when
// it is large, and there at once: the buffer is about to be filled.
template <class Buffer>
void reserve_large(Buffer& buffer, std::size_t size) {
    constexpr std::size_t kLarge = 4u * 1024 * 1024;
    const bool fresh = buffer.capacity() < size;
    buffer.reserve(size);
    if (fresh && size >= kLarge) prefer_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace mv
