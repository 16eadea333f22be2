#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mv::platform {

// Pixels, 4 bytes each in the order red, green, blue, alpha, rows from top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The system's standard icon size in pixels (32 when the system gives none).
int standard_icon_size();

// Decodes an embedded PNG icon and scales it to `size` × `size`; nothing when it cannot be decoded.
std::optional<RgbaImage> decode_icon(std::span<const std::uint8_t> png, int size);

}  // namespace mv::platform
