/*
 * Decodes encoded image bytes into a tightly packed RGBA buffer through GdkPixbuf. GObjectPtr
 * holds each GLib object, so every early return releases what was made before it.
 */
#include "platform/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace mv::platform {

namespace {

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace

int standard_icon_size() {
    return 32;
}

std::optional<RgbaImage> decode_icon(std::span<const std::uint8_t> png, int size) {
    if (size < 1) size = 32;
    // The stream reads the caller's bytes in place, which holds because it ends with this call.
    GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
    GError* error = nullptr;
    // FALSE drops the aspect ratio: a 64x32 picture asked for at 32 comes out 32x32.
    GObjectPtr<GdkPixbuf> loaded(
        gdk_pixbuf_new_from_stream_at_scale(stream.get(), size, size, FALSE, nullptr, &error));
    if (!loaded) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // Guarantees four bytes a pixel for the copy below; a picture without alpha becomes opaque.
    GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
    if (!rgba) return std::nullopt;
    RgbaImage image;
    image.width = gdk_pixbuf_get_width(rgba.get());
    image.height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* src = gdk_pixbuf_read_pixels(rgba.get());
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    // Copied row by row because the pixbuf may pad its rows, while the result has none.
    for (int row = 0; row < image.height; ++row) {
        const guint8* line = src + static_cast<std::ptrdiff_t>(row) * stride;
        std::copy(line, line + image.width * 4,
                  image.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width * 4);
    }
    return image;
}

}  // namespace mv::platform
