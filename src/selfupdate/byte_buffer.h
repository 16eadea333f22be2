#pragma once
// A growable buffer for the tens of megabytes a delta update holds at once (the running executable, the
// decompressed patch, the new executable). Its memory is mapped straight from the kernel and asked for
// huge pages: filling 19 MB page by page costs several thousand page faults otherwise, which on some
// machines is most of the update's time. Nothing is zero-filled in advance.
#include <cstddef>
#include <string_view>

namespace mv::selfupdate {

class ByteBuffer {
  public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Room for at least `capacity` bytes in all; false when the memory cannot be had.
    [[nodiscard]] bool reserve(std::size_t capacity);
    // Appends, growing geometrically; false (and nothing appended) when the memory cannot be had.
    [[nodiscard]] bool append(std::string_view bytes);
    // Counts `n` more bytes written at data() + size() into the reserved room.
    void commit(std::size_t n) { size_ += n; }
    void clear() { size_ = 0; }

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_, size_}; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace mv::selfupdate
