/*
 * Builds each sample from its bytes, so neither the host's byte order nor the buffer's alignment
 * matters; bytes after the last whole sample are dropped.
 */
#include "platform/linux/pulse_samples.h"

#include <bit>

namespace mv::platform {

std::vector<float> f32_from_s16le(const std::uint8_t* bytes, std::size_t size) {
    std::vector<float> out(size / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Bytes 00 80 make 0x8000, which is -32768 as int16_t and scales to -1.0.
        const auto bits = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        out[i] = static_cast<float>(static_cast<std::int16_t>(bits)) * (1.0f / 32768.0f);
    }
    return out;
}

std::vector<float> f32_from_f32le(const std::uint8_t* bytes, std::size_t size) {
    std::vector<float> out(size / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(bytes[4 * i]) |
                                   static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        // Reinterprets the bits without converting: 00 00 80 3F gives 0x3F800000, which is 1.0f.
        out[i] = std::bit_cast<float>(bits);
    }
    return out;
}

}  // namespace mv::platform
