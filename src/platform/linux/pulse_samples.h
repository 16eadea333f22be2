#pragma once
// Sample conversions of the sound server's packets.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv::platform {

// Little-endian signed 16-bit samples as f32: each times 1/32768, so -32768 gives -1.0 and 32767 gives
// 0.999969482421875.
std::vector<float> f32_from_s16le(const std::uint8_t* bytes, std::size_t size);
// Little-endian f32 samples.
std::vector<float> f32_from_f32le(const std::uint8_t* bytes, std::size_t size);

}  // namespace mv::platform
