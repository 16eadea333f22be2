/*
 * Assembles the program's built-in parts into one AppContext, which takes ownership of the asset
 * source. The window icon is decoded from bytes linked into the executable.
 */
#include "manifest/app_context.h"

#include <stdexcept>

#include "common/version.h"

// The symbols mark the icon's first byte and the place just past its last, so their difference is
// its length.
extern "C" const std::uint8_t mv_window_icon_png_begin[];
extern "C" const std::uint8_t mv_window_icon_png_end[];

namespace mv::manifest {

namespace {

PackageInfo package_info() {
    const auto version = parse_semantic_version(APP_VERSION);
    if (!version) throw std::logic_error("the built-in version is not a semantic version");
    return PackageInfo{"Mirevalta", *version, "Mirevalta", "Mirevalta para Windows", "mirevalta-desktop"};
}

}  // namespace

AppContext build_app_context(std::unique_ptr<AssetSource> assets) {
    AppContext ctx;
    ctx.config = build_manifest();
    ctx.assets = std::move(assets);
    const std::span<const std::uint8_t> png(
        mv_window_icon_png_begin,
        static_cast<std::size_t>(mv_window_icon_png_end - mv_window_icon_png_begin));
    ctx.default_window_icon = platform::decode_icon(png, platform::standard_icon_size());
    ctx.package = package_info();
    ctx.catalogue = build_permission_catalogue();
    // Derived from the catalogue, which therefore has to be filled first.
    ctx.permissions = main_window_permission_set(ctx.catalogue);
    return ctx;
}

}  // namespace mv::manifest
